#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace vorn::manifest {

// Snapshot files live in <backups>/<tool>/ and are named
// "<UTC %Y-%m-%dT%H-%M-%S-%3fZ>-<file name>", with ".sha256" and
// ".symlink-meta" sidecars, or "<…>.absent" when there was no file. A ".source"
// sidecar records the snapshotted path, so files with the same name in
// different folders keep separate series.

core::Result<std::filesystem::path> take_snapshot(const std::filesystem::path& backups_dir, std::string_view tool,
                                                  const std::filesystem::path& config_path);

core::Status restore_snapshot(const std::filesystem::path& backups_dir, std::string_view tool,
                              const std::filesystem::path& config_path);

// The newest snapshot or absent marker of this very file, if any.
core::Result<std::optional<std::filesystem::path>> latest_snapshot(const std::filesystem::path& backups_dir,
                                                                   std::string_view tool,
                                                                   const std::filesystem::path& config_path);

// "<stamp>-<file name>" for the given stamp.
std::string snapshot_file_name(std::string_view stamp, const std::filesystem::path& config_path);

}  // namespace vorn::manifest
