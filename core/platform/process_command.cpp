#include "core/platform/process_command.hpp"

#include <unistd.h>

#include <sstream>
#include <string_view>
#include <system_error>

#include "core/file_read.hpp"

namespace vorn::core::platform {
namespace {

namespace fs = std::filesystem;

// A command line is at most a few pages; "status" about 1.5 KiB.
constexpr std::size_t kCommandTextCap = 1024 * 1024;

// Whether the "Uid:" line of the process's status names us as its real and
// effective user.
Result<bool> runs_as_us(const fs::path& process) {
  auto status = read_file_capped(process / "status", kCommandTextCap);
  if (!status) return fail(status.error());
  std::istringstream lines(*status);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream ids(line.substr(4));
    uid_t real = 0;
    uid_t effective = 0;
    if (!(ids >> real >> effective)) break;
    return real == ::geteuid() && effective == ::geteuid();
  }
  return fail(CoreError::io_invalid_input("no user in " + display_path(process / "status")));
}

}  // namespace

Result<ProcessCommand> process_command(pid_t pid, const fs::path& proc_root) {
  const fs::path process = proc_root / std::to_string(pid);
  auto ours = runs_as_us(process);
  if (!ours) return fail(ours.error());
  if (!*ours) return fail(CoreError::io(IoError::from_errno(EPERM)));
  std::error_code ec;
  fs::path program = fs::read_symlink(process / "exe", ec);
  if (ec) return fail(CoreError::io(IoError::from_code(ec)));
  constexpr std::string_view kDeleted = " (deleted)";
  if (program.native().ends_with(kDeleted)) {
    program = program.native().substr(0, program.native().size() - kDeleted.size());
  }
  auto cmdline = read_file_capped(process / "cmdline", kCommandTextCap);
  if (!cmdline) return fail(cmdline.error());
  if (cmdline->empty()) return fail(CoreError::io_invalid_input("no command line: a kernel thread or a zombie"));
  ProcessCommand command{std::move(program), {}};
  // Each argument ends with a NUL; a program that rewrote its arguments may
  // leave the last one without it.
  std::string_view rest = *cmdline;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    command.arguments.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return command;
}

}  // namespace vorn::core::platform
