/*
 * Keeps the manifest and the backup snapshots in files, holding nothing but their two paths
 * between calls. Loading and snapshot work pass straight to the free functions of this namespace;
 * saving adds the dry-run check, the lock and the stamping around the encoder and the atomic
 * write.
 */
#include "manifest/manifest_store.hpp"

#include "core/paths.hpp"
#include "manifest/atomic_write.hpp"
#include "manifest/dry_run_writes.hpp"
#include "manifest/manifest_lock.hpp"
#include "manifest/snapshots.hpp"

namespace vorn::manifest {

core::Result<FileManifestStore> FileManifestStore::open_default() {
  auto manifest = core::manifest_path();
  if (!manifest) return core::fail(manifest.error());
  auto backups = core::backups_dir();
  if (!backups) return core::fail(backups.error());
  return FileManifestStore(std::move(*manifest), std::move(*backups));
}

core::Result<Manifest> FileManifestStore::load() { return read_manifest_file(manifest_path_); }

core::Status FileManifestStore::save(const Manifest& manifest) {
  // A dry run writes nothing, the lock file included.
  if (DryRunWrites::active() != nullptr) return {};
  // The guard lives until the function returns, so the lock still covers the final write.
  auto lock = acquire_manifest_lock(manifest_path_, std::chrono::seconds(10));
  if (!lock) return core::fail(lock.error());
  // The stamp goes on a copy taken under the lock, so updated_at leaves out the time spent waiting
  // and the caller's manifest stays as it was.
  Manifest stamped = manifest;
  stamped.updated_at = core::utc_now();
  if (stamped.schema == 0) stamped.schema = kCurrentSchema;
  auto bytes = encode_manifest(stamped);
  if (!bytes) return core::fail(bytes.error());
  return write_file_atomic(manifest_path_, *bytes);
}

core::Result<std::filesystem::path> FileManifestStore::snapshot(std::string_view tool,
                                                                const std::filesystem::path& config_path) {
  return take_snapshot(backups_dir_, tool, config_path);
}

core::Status FileManifestStore::restore(std::string_view tool, const std::filesystem::path& config_path) {
  return restore_snapshot(backups_dir_, tool, config_path);
}

}  // namespace vorn::manifest
