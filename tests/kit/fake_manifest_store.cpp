/*
 * Keeps the manifest in a plain member and hands snapshots and restores to the functions that work
 * on disk.
 */
#include "tests/kit/fake_manifest_store.hpp"

#include "manifest/snapshots.hpp"

namespace vorn::testkit {

core::Result<manifest::Manifest> FakeManifestStore::load() {
  if (fail_load) return core::fail(*fail_load);
  return manifest;
}

core::Status FakeManifestStore::save(const manifest::Manifest& m) {
  // Counted before the failure check, so refused saves count too; a refused save leaves the stored
  // manifest as it was.
  ++saves;
  if (fail_save) return core::fail(*fail_save);
  manifest = m;
  return {};
}

core::Result<std::filesystem::path> FakeManifestStore::snapshot(std::string_view tool,
                                                                const std::filesystem::path& path) {
  ++snapshots;
  if (fail_snapshot) return core::fail(*fail_snapshot);
  return manifest::take_snapshot(backups_dir_, tool, path);
}

core::Status FakeManifestStore::restore(std::string_view tool, const std::filesystem::path& path) {
  ++restores;
  return manifest::restore_snapshot(backups_dir_, tool, path);
}

}  // namespace vorn::testkit
