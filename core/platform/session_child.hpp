#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>

#include "core/error.hpp"

namespace vorn::core::platform {

// A program started in a new session (no controlling terminal, so a Ctrl-C
// at our terminal spares it), with argv [program], our environment and
// folder, the standard streams inherited and every other descriptor closed.
// It gets SIGTERM when we end, however we end (a crash, SIGKILL), so it is
// never left running without us. It is not reaped before stop(), so its pid
// cannot name another process meanwhile. Dropping the object leaves the
// program running until we end.
class SessionChild {
 public:
  // The kernel sends that SIGTERM when the thread that called this ends:
  // call it from one that lives as long as the process (the main thread).
  static Result<SessionChild> spawn(const std::filesystem::path& program);

  SessionChild(SessionChild&& other) noexcept;
  SessionChild& operator=(SessionChild&&) = delete;
  SessionChild(const SessionChild&) = delete;
  ~SessionChild() = default;

  pid_t pid() const { return pid_; }

  // SIGTERM, up to `grace` for it to end, then SIGKILL; reaps it either way.
  // Also fine when it ended long before. Once only.
  void stop(std::chrono::milliseconds grace);

 private:
  explicit SessionChild(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
};

}  // namespace vorn::core::platform
