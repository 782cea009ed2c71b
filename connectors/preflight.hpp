#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "connectors/connector.hpp"

namespace vorn::connectors {

inline constexpr char kBatchMarkerName[] = ".batch-in-progress.json";

// Copies every existing file of the batch's connectors into a new
// "preflight-<stamp>-<n>" folder in ~/.vorn, one subfolder per tool with a
// paths.jsonl index; returns the folder.
core::Result<std::filesystem::path> preflight_snapshot(std::span<const Connector* const> connectors);

// Copies one file or folder tree; links are followed to files only.
core::Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

core::Status write_batch_marker(const std::filesystem::path& folder, std::span<const std::string> tool_ids);
core::Status clear_batch_marker(const std::filesystem::path& folder);

// Preflight folders in ~/.vorn that still hold a batch marker.
core::Result<std::vector<std::filesystem::path>> scan_orphan_batches();

}  // namespace vorn::connectors
