/*
 * Walks the process tree below a pid depth first and collects WebKit's web processes, each with
 * the command names on the way to it. One stack of names is shared by the whole recursion.
 */
#include "tests/desktop/kit/web_processes.hpp"

#include <fstream>

#include "core/platform/process_scan.hpp"

namespace vorn::testkit {
namespace {

std::string command_name(pid_t pid) {
  // A process that has exited meanwhile gives an empty name.
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

void collect(pid_t parent, std::vector<std::string>& between, std::vector<WebProcess>& found) {
  for (const pid_t child : core::platform::child_processes(parent)) {
    const std::string name = command_name(child);
    // The kernel keeps 15 bytes of "WebKitWebProcess".
    if (name == "WebKitWebProces") {
      // The stack runs from the root downwards, so it is copied in reverse: [a, b] becomes {b, a},
      // the parent first.
      found.push_back({child, {between.rbegin(), between.rend()}});
      continue;
    }
    between.push_back(name);
    collect(child, between, found);
    between.pop_back();
  }
}

}  // namespace

std::vector<WebProcess> web_processes_below(pid_t root) {
  std::vector<std::string> between;
  std::vector<WebProcess> found;
  collect(root, between, found);
  return found;
}

std::set<pid_t> web_process_ids(pid_t root) {
  std::set<pid_t> pids;
  for (const WebProcess& process : web_processes_below(root)) pids.insert(process.pid);
  return pids;
}

std::filesystem::path as_seen_by(pid_t pid, const std::filesystem::path& path) {
  // Appending an absolute path would replace the left side, hence the relative part: pid 42 and
  // /tmp/x give /proc/42/root/tmp/x.
  return std::filesystem::path("/proc/" + std::to_string(pid) + "/root") / path.relative_path();
}

}  // namespace vorn::testkit
