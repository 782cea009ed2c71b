#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/kit/process_stat.hpp"
#include "tests/kit/wait_limit.hpp"

namespace vorn::testkit {

struct DesktopOptions {
  // Empty: the build's bin/vorn-desktop.
  std::filesystem::path program;
  // Arguments after the program path.
  std::vector<std::string> args;
  // Variables set (a value) or removed (none) on top of ours and the
  // scratch folders'. NO_COLOR=1 and VORN_DEV=1 (no first-run window)
  // unless given here.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // The folder holding home/ and run/; empty: a scratch folder of its own,
  // removed at the end. Two processes given the same root share HOME.
  std::filesystem::path root;
  // Empty: ours.
  std::filesystem::path cwd;
};

// vorn-desktop run as a child with HOME, the XDG folders and
// XDG_RUNTIME_DIR (0700) in a scratch folder, stdin from /dev/null and its
// output in files. A child still running at the end gets SIGTERM, then
// SIGKILL after 10 s.
class DesktopProcess {
 public:
  explicit DesktopProcess(DesktopOptions options = {});
  ~DesktopProcess();
  DesktopProcess(const DesktopProcess&) = delete;
  DesktopProcess& operator=(const DesktopProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }

  std::string out() const;
  std::string err() const;
  std::vector<std::string> lines() const;
  // Standard output lines that contain the text.
  std::size_t count(std::string_view text) const;
  // Waits until a line of standard output contains the text.
  bool wait_for_line(std::string_view text, std::chrono::milliseconds limit = kWaitLimit) const;

  void signal(int sig) const;
  // The exit code once the child ended within the limit; 128 + the signal
  // when a signal ended it.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = kWaitLimit);

 private:
  std::filesystem::path root_;
  bool own_root_ = false;
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

}  // namespace vorn::testkit
