#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::core::platform {

// The processes whose parent is `parent`, running or ended and not yet
// reaped, as /proc (or a folder laid out like it) lists them. A process that
// ends during the scan is left out; never throws.
std::vector<pid_t> child_processes(pid_t parent, const std::filesystem::path& proc_root = "/proc");

// The process holding the socket whose inode is `inode`, among those whose
// descriptors we may read (our own); none when none of them does. Never
// throws: a process that ends during the scan is skipped.
std::optional<pid_t> process_holding_socket(unsigned long inode, const std::filesystem::path& proc_root = "/proc");

// The processes running on this machine, asked by executable name.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;

  // True when a process runs whose executable file is named `name` (the last
  // path component), ASCII letter case ignored. The whole name must match:
  // "wayland" finds neither "Xwayland" nor "kwin_wayland".
  virtual bool has_executable(std::string_view name) const = 0;
};

// Reads the process folders of /proc, or of a folder laid out like it. A
// process's name is the file name its "exe" link points to (" (deleted)"
// dropped, so a program replaced while it runs still counts); where that link
// cannot be read (other users' processes), its "comm" text. A missing or
// unreadable root means no process is found.
class ProcFsProcessTable final : public ProcessTable {
 public:
  explicit ProcFsProcessTable(std::filesystem::path root = "/proc") : root_(std::move(root)) {}

  bool has_executable(std::string_view name) const override;

 private:
  std::filesystem::path root_;
};

}  // namespace vorn::core::platform
