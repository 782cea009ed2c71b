#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

// Under a DryRunWrites (dry_run_writes.hpp) on the calling thread, none of
// these writes anything or makes a folder.
namespace vorn::manifest {

// Replaces another program's file: temporary file beside it (the one pattern
// of core::replace_file_atomically), flushed, renamed over the target. An existing file keeps its mode; a
// new one gets `new_file_mode` (0600 for files that hold a secret).
core::Status write_config_atomic(const std::filesystem::path& path, std::string_view bytes,
                                 mode_t new_file_mode = 0644);

// write_config_atomic that leaves the file with `mode` whatever its mode was
// (a restored file gets its original mode back).
core::Status write_config_atomic_with_mode(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// write_config_atomic for a file that holds a real secret: the file is left
// 0600 whatever its mode was.
core::Status write_secret_config_atomic(const std::filesystem::path& path, std::string_view bytes);

// Replaces one of the system's own files (manifest, snapshots): temporary
// file beside it, flushed, renamed, then the folder flushed. New files are
// private (0600).
core::Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Makes the folder and the folders above it that are missing, with `mode`
// (core::create_folders): a tool's folder before its file is written, a
// snapshot folder.
core::Status make_folders(const std::filesystem::path& folder, mode_t mode = 0755);

}  // namespace vorn::manifest
