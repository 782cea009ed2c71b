#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "core/platform/unique_fd.hpp"

namespace vorn::manifest {

// An exclusive lock on "<path>.lock", held while the guard lives.
class ManifestLockGuard {
 public:
  ManifestLockGuard(std::filesystem::path lock_path, core::platform::UniqueFd fd)
      : lock_path_(std::move(lock_path)), fd_(std::move(fd)) {}
  ManifestLockGuard(ManifestLockGuard&&) noexcept = default;
  ManifestLockGuard& operator=(ManifestLockGuard&&) noexcept = default;
  ~ManifestLockGuard() { release(); }

  void release();
  const std::filesystem::path& lock_path() const { return lock_path_; }

 private:
  std::filesystem::path lock_path_;
  core::platform::UniqueFd fd_;
};

// Takes the lock, trying every 25 ms until `timeout` has passed (one attempt
// at least); Busy afterwards. The lock file holds the holder's pid while the
// lock is held and is emptied on release, so a pid found there once the lock
// is ours means the last writer ended holding it: the stale-lock warning.
core::Result<ManifestLockGuard> acquire_manifest_lock(const std::filesystem::path& path,
                                                      std::chrono::nanoseconds timeout);

// "10s", "25ms", "1.5s": a number and its unit, no space.
std::string compact_duration(std::chrono::nanoseconds d);

}  // namespace vorn::manifest
