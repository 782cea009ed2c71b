#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace vorn::core::platform {

// What a running process was started as: its program file and its command
// line (argv, the program's name first) as it reads now. A program may
// overwrite its own arguments: a key given on the command line reads as
// "xxxx" once the daemon has scrubbed it.
struct ProcessCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

// The command of process `pid` when it runs under our account (real and
// effective user ours), read from /proc or a folder laid out like it; an
// error for another account's process, one that ended, or a kernel thread.
Result<ProcessCommand> process_command(pid_t pid, const std::filesystem::path& proc_root = "/proc");

}  // namespace vorn::core::platform
