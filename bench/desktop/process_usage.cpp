#include "bench/desktop/process_usage.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/kit/desktop_process.hpp"

namespace vorn::bench {
namespace {

// Fields of testkit::proc_stat, counted after the command name.
constexpr std::size_t kParentField = 1;
constexpr std::size_t kUserTimeField = 11;
constexpr std::size_t kSystemTimeField = 12;

long kib_after(const std::string& line, std::size_t name_length) { return std::stol(line.substr(name_length)); }

pid_t parent_of(pid_t pid) {
  const auto fields = testkit::proc_stat(pid);
  return fields.size() > kParentField ? static_cast<pid_t>(std::stol(fields[kParentField])) : 0;
}

std::vector<pid_t> all_processes() {
  std::vector<pid_t> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    all.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return all;
}

}  // namespace

Memory& Memory::operator+=(const Memory& other) {
  rss += other.rss;
  pss += other.pss;
  uss += other.uss;
  return *this;
}

Memory memory_of(pid_t pid) {
  Memory memory;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Rss:")) memory.rss = kib_after(line, 4);
    if (line.starts_with("Pss:")) memory.pss = kib_after(line, 4);
    if (line.starts_with("Private_Clean:")) memory.uss += kib_after(line, 14);
    if (line.starts_with("Private_Dirty:")) memory.uss += kib_after(line, 14);
  }
  return memory;
}

double cpu_ms(pid_t pid) {
  const auto fields = testkit::proc_stat(pid);
  if (fields.size() <= kSystemTimeField) return 0;
  const double ticks = std::stod(fields[kUserTimeField]) + std::stod(fields[kSystemTimeField]);
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> tree_of(pid_t root) {
  const std::vector<pid_t> all = all_processes();
  std::vector<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const pid_t pid : all) {
      if (std::ranges::find(tree, pid) == tree.end() && std::ranges::find(tree, parent_of(pid)) != tree.end()) {
        tree.push_back(pid);
        grew = true;
      }
    }
  }
  return tree;
}

}  // namespace vorn::bench
