/*
 * Opens the manifest store at its default place and, when that fails, builds one over a private
 * folder in the temporary directory, so the caller gets a store object either way.
 */
#include "daemon/state/store_fallback.hpp"

#include "core/log.hpp"
#include "core/platform/folders.hpp"
#include "core/platform/private_folder.hpp"
#include "daemon/logging/logging.hpp"

namespace vorn::daemon {

std::filesystem::path choose_fallback_folder(const std::filesystem::path& temp) {
  return core::platform::private_folder_in(temp, "vorn-daemon-fallback");
}

std::unique_ptr<manifest::ManifestStore> open_manifest_store() {
  auto store = manifest::FileManifestStore::open_default();
  if (store) return std::make_unique<manifest::FileManifestStore>(std::move(*store));
  log::error(kLogTarget, "manifest store unavailable, control plane will be read-only-ish: " + store.error().message());
  const auto folder = choose_fallback_folder(core::platform::temp_dir());
  // The manifest and its backups both sit inside the private folder, so its protection covers
  // both.
  return std::make_unique<manifest::FileManifestStore>(folder / "manifest.json", folder / "backups");
}

}  // namespace vorn::daemon
