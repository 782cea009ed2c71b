#include "manifest/manifest_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/log.hpp"

namespace vorn::manifest {

using namespace std::chrono;

void ManifestLockGuard::release() {
  if (!fd_) return;
  ::flock(fd_.get(), LOCK_UN);  // a failure is harmless: closing drops the lock
  fd_.reset();
}

std::string compact_duration(nanoseconds d) {
  auto trimmed = [](std::int64_t whole, std::int64_t frac, int digits, const char* unit) {
    std::string out = std::to_string(whole);
    if (frac != 0) {
      std::string f = fmt::format("{:0{}}", frac, digits);
      while (!f.empty() && f.back() == '0') f.pop_back();
      out += "." + f;
    }
    return out + unit;
  };
  const std::int64_t ns = d.count();
  if (ns >= 1'000'000'000) return trimmed(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return trimmed(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return trimmed(ns / 1'000, ns % 1'000, 3, "µs");
  return std::to_string(ns) + "ns";
}

namespace {

constexpr auto kStaleAfter = seconds(300);
constexpr auto kRetryEvery = milliseconds(25);

void warn_if_stale(const std::filesystem::path& lock_path) {
  struct stat st {};
  if (::stat(lock_path.c_str(), &st) != 0) return;
  const auto modified = system_clock::time_point(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec));
  const auto now = system_clock::now();
  if (modified > now) return;
  if (now - modified >= kStaleAfter) {
    log::warn("vorn_manifest::atomic",
              "stale lock file detected; previous writer likely crashed (the lock will still serialize correctly)",
              {{"path", core::display_path(lock_path)}});
  }
}

}  // namespace

core::Result<ManifestLockGuard> acquire_manifest_lock(const std::filesystem::path& path, nanoseconds timeout) {
  std::filesystem::path lock_path = path;
  lock_path += ".lock";
  warn_if_stale(lock_path);
  if (auto made = core::create_folders(lock_path.parent_path()); !made) return core::fail(made.error());
  core::platform::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return core::fail(core::CoreError::io_errno(errno));

  const auto deadline = steady_clock::now() + timeout;
  while (true) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return core::fail(core::CoreError::io_errno(errno));
    if (steady_clock::now() >= deadline) {
      return core::fail(core::CoreError::busy(fmt::format("could not acquire lock on {} within {}",
                                                          core::display_path(lock_path), compact_duration(timeout))));
    }
    std::this_thread::sleep_for(kRetryEvery);
  }
  // Refresh the time so the stale-lock notice means what it says.
  ::futimens(fd.get(), nullptr);
  return ManifestLockGuard(std::move(lock_path), std::move(fd));
}

}  // namespace vorn::manifest
