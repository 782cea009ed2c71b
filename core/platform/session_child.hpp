#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/platform/unique_fd.hpp"

namespace vorn::core::platform {

// Where a child's standard output and error go: a descriptor of ours (the
// writing end of a pipe, say), or, with -1, ours inherited.
struct ChildStreams {
  int out = -1;
  int err = -1;
};

// What a program is started with beyond its path.
struct SpawnOptions {
  // Its arguments after the program's path.
  std::vector<std::string> arguments;
  ChildStreams streams;
  // A descriptor of ours it gets as descriptor 3, with -1 none: the reading
  // end of a SecretPipe (handed_secret.hpp), say.
  int handed = -1;
  // "NAME=value" entries set in its environment on top of ours.
  std::vector<std::string> environment;
};

// A program started in a new session (no controlling terminal, so a Ctrl-C
// at our terminal spares it), with argv [program, arguments...], our
// environment with the options' entries and our folder, standard input and
// the streams not given inherited, the handed descriptor as 3 and every
// other descriptor closed. It gets SIGTERM when we end, however we end (a
// crash, SIGKILL), so it is never left running without us. Signals reach it
// through a pidfd, so they never reach another process that took its pid
// after it was reaped, whoever reaped it (stop(), or a GLib child watch).
// Dropping the object leaves the program running until we end.
class SessionChild {
 public:
  // The kernel sends that SIGTERM when the thread that called this ends:
  // call it from one that lives as long as the process (the main thread).
  static Result<SessionChild> spawn(const std::filesystem::path& program, const SpawnOptions& options = {});

  SessionChild(SessionChild&& other) noexcept;
  SessionChild& operator=(SessionChild&&) = delete;
  SessionChild(const SessionChild&) = delete;
  ~SessionChild() = default;

  pid_t pid() const { return pid_; }

  // SIGTERM, up to `grace` for it to end, then SIGKILL; reaps it unless
  // someone did already. Also fine when it ended long before. Once only.
  void stop(std::chrono::milliseconds grace);

 private:
  SessionChild(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  pid_t pid_ = -1;
  // None where the kernel has no pidfds: the pid then names it until stop().
  UniqueFd pidfd_;
};

}  // namespace vorn::core::platform
