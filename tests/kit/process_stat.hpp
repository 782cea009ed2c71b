#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vorn::testkit {

// The fields of /proc/<pid>/stat after the command name: [0] the state,
// [1] the parent's pid, [3] the session id, [4] the terminal, [11] and [12]
// the user and system time in clock ticks, ...; empty when the process is
// gone (reaped) or its line cannot be read.
std::vector<std::string> process_stat_fields(pid_t pid);

// Whether the process runs: it exists and has not ended (no zombie).
bool process_running(pid_t pid);

}  // namespace vorn::testkit
