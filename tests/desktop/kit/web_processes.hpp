#pragma once

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vorn::testkit {

// A WebKit web process below a process of the test, with the command names
// of the processes between the two (its parent first).
struct WebProcess {
  pid_t pid = -1;
  std::vector<std::string> between;
};

// The web processes among the descendants of `root`, as /proc lists them.
std::vector<WebProcess> web_processes_below(pid_t root);

// The pids of web_processes_below(root).
std::set<pid_t> web_process_ids(pid_t root);

// Where the process's own view of the file system shows `path`
// (/proc/<pid>/root): in a sandbox, what it sees there.
std::filesystem::path as_seen_by(pid_t pid, const std::filesystem::path& path);

}  // namespace vorn::testkit
