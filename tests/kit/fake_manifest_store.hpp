#pragma once

#include <filesystem>
#include <optional>

#include "core/error.hpp"
#include "manifest/manifest_store.hpp"

namespace vorn::testkit {

// A manifest held in memory, with snapshots on disk in a folder of the
// test's choosing; counts calls and can be told to fail.
class FakeManifestStore final : public manifest::ManifestStore {
 public:
  explicit FakeManifestStore(std::filesystem::path backups_dir) : backups_dir_(std::move(backups_dir)) {}

  core::Result<manifest::Manifest> load() override;
  core::Status save(const manifest::Manifest& m) override;
  core::Result<std::filesystem::path> snapshot(std::string_view tool, const std::filesystem::path& path) override;
  core::Status restore(std::string_view tool, const std::filesystem::path& path) override;

  manifest::Manifest manifest;
  int saves = 0;
  int snapshots = 0;
  int restores = 0;
  std::optional<core::CoreError> fail_load;
  std::optional<core::CoreError> fail_save;
  std::optional<core::CoreError> fail_snapshot;

  const std::filesystem::path& backups_dir() const { return backups_dir_; }

 private:
  std::filesystem::path backups_dir_;
};

}  // namespace vorn::testkit
