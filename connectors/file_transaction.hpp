#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vorn::connectors {

// Remembers what tool files held (their bytes and mode, or that they were
// absent) before they are written, so a connect that fails part-way, or whose
// receipt cannot be saved, or a batch that is rolled back, can put every file
// back. Rolls back on destruction unless committed.
class FileTransaction {
 public:
  FileTransaction() = default;
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;
  FileTransaction(FileTransaction&&) = default;
  FileTransaction& operator=(FileTransaction&&) = default;
  ~FileTransaction();

  // Records the file's present state once; later calls for the same path keep
  // the first record.
  core::Status remember(const std::filesystem::path& path);
  // remember, then write_config_atomic.
  core::Status write(const std::filesystem::path& path, std::string_view bytes, mode_t new_file_mode = 0644);
  // remember, then write_secret_config_atomic.
  core::Status write_secret(const std::filesystem::path& path, std::string_view bytes);

  // The remembered files whose state differs now (bytes, or being there at
  // all; a link counts as changed once it is no longer that link), in the
  // order they were remembered. Call before commit.
  std::vector<std::filesystem::path> changed() const;

  void commit() { entries_.clear(); }
  // Puts the remembered states back, newest first; returns the first failure
  // after trying them all.
  core::Status rollback();

 private:
  struct Entry {
    std::filesystem::path path;
    std::optional<std::string> bytes;        // nothing: the file was absent
    mode_t mode = 0;                         // of a file that was there
    std::optional<std::string> link_target;  // the path was a symbolic link
  };
  std::vector<Entry> entries_;
};

}  // namespace vorn::connectors
