#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/kit/wait_limit.hpp"

namespace vorn::testkit {

// A port free a moment ago on both loopbacks, outside the range the kernel
// picks from for other sockets.
std::uint16_t free_port();

// One chat request for "vorn-auto" to the data plane on the port, as a tool
// sends it; the HTTP status, 0 when no answer came.
long post_chat(std::uint16_t port);

// Polls `pred` every 20 ms until it holds or `limit` has passed; its last
// answer.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = kWaitLimit);

// The built vorn-daemon run as a child with stdin from /dev/null and its
// output in "<name>.out" and "<name>.err" in `folder`. A child still running
// at the end gets SIGTERM, then SIGKILL when it has not ended within 5 s.
// A `launcher` (a program found on PATH and its arguments) runs it, given
// the daemon's path and arguments last; it must exec the daemon in its own
// process.
class DaemonProcess {
 public:
  DaemonProcess(const std::filesystem::path& folder, const std::string& name, std::vector<std::string> args,
                std::vector<std::string> launcher = {});
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;
  ~DaemonProcess();

  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;

  // The exit status (-1 for a signal) once the child has ended within the
  // limit.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = kWaitLimit);

  // Whether the daemon said it is listening within the limit; false as soon
  // as it has ended without saying so.
  bool wait_listening(std::chrono::milliseconds limit = kWaitLimit);

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

}  // namespace vorn::testkit
