#pragma once

#include <filesystem>
#include <memory>

#include "manifest/manifest_store.hpp"

namespace vorn::daemon {

// The store at ~/.vorn; when that cannot be opened, logs the failure and
// uses a store in the fallback folder under the temporary folder.
std::unique_ptr<manifest::ManifestStore> open_manifest_store();

// "vorn-daemon-fallback" inside `temp` when it is, or can be made, a private
// folder of this user; otherwise a new private folder
// "vorn-daemon-fallback-<64 hex digits>" there, so another local user can
// never plant the daemon's manifest or backups.
std::filesystem::path choose_fallback_folder(const std::filesystem::path& temp);

}  // namespace vorn::daemon
