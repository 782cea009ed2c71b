#include "manifest/manifest_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/log.hpp"

namespace vorn::manifest {

using namespace std::chrono;

void ManifestLockGuard::release() {
  if (!fd_) return;
  // The mark goes before the lock, so the next holder never finds the mark
  // of a writer that ended in order. A failure only misleads the notice.
  if (::ftruncate(fd_.get(), 0) != 0) log::debug("vorn_manifest::atomic", "lock mark not cleared");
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

constexpr auto kRetryEvery = milliseconds(25);

// While held, the lock file holds the holder's pid; an orderly release
// empties it again. A file found marked once the lock is ours was left by a
// writer that ended holding it. An empty file, as every lock file written
// before the mark existed, is a clean one.
bool left_marked(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

void mark_held(int fd) {
  const std::string pid = fmt::format("{}\n", ::getpid());
  // Only the notice depends on the mark; a failed write changes nothing else.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    log::debug("vorn_manifest::atomic", "lock mark not written");
  }
}

void warn_stale(const std::filesystem::path& lock_path) {
  log::warn("vorn_manifest::atomic",
            "stale lock file detected; previous writer likely crashed (the lock will still serialize correctly)",
            {{"path", core::display_path(lock_path)}});
}

}  // namespace

core::Result<ManifestLockGuard> acquire_manifest_lock(const std::filesystem::path& path, nanoseconds timeout) {
  std::filesystem::path lock_path = path;
  lock_path += ".lock";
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
  if (left_marked(fd.get())) warn_stale(lock_path);
  mark_held(fd.get());
  return ManifestLockGuard(std::move(lock_path), std::move(fd));
}

}  // namespace vorn::manifest
