#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "manifest/manifest.hpp"

namespace vorn::manifest {

// The one door to manifest.json and the backup snapshots.
class ManifestStore {
 public:
  virtual ~ManifestStore() = default;

  virtual core::Result<Manifest> load() = 0;
  // Writes the manifest whole under the lock file, stamping updated_at and
  // upgrading schema 0 to 2 in a copy.
  virtual core::Status save(const Manifest& manifest) = 0;
  // Snapshots the file before its first change; returns the snapshot's (or
  // the absent marker's) path.
  virtual core::Result<std::filesystem::path> snapshot(std::string_view tool,
                                                       const std::filesystem::path& config_path) = 0;
  // Puts the newest snapshot of the file back.
  virtual core::Status restore(std::string_view tool, const std::filesystem::path& config_path) = 0;
};

class FileManifestStore final : public ManifestStore {
 public:
  FileManifestStore(std::filesystem::path manifest_path, std::filesystem::path backups_dir)
      : manifest_path_(std::move(manifest_path)), backups_dir_(std::move(backups_dir)) {}

  // ~/.vorn/manifest.json and ~/.vorn/backups, creating the folders.
  static core::Result<FileManifestStore> open_default();

  core::Result<Manifest> load() override;
  core::Status save(const Manifest& manifest) override;
  core::Result<std::filesystem::path> snapshot(std::string_view tool,
                                               const std::filesystem::path& config_path) override;
  core::Status restore(std::string_view tool, const std::filesystem::path& config_path) override;

  const std::filesystem::path& manifest_path() const { return manifest_path_; }
  const std::filesystem::path& backups_dir() const { return backups_dir_; }

 private:
  std::filesystem::path manifest_path_;
  std::filesystem::path backups_dir_;
};

}  // namespace vorn::manifest
