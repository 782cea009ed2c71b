/*
 * Reads memory, CPU time and context switches of processes from /proc and turns two readings into
 * rates. usage_over() lists a process tree once, takes an Activity before and after a sleep, and
 * leaves the arithmetic to usage_between(). Processes may end at any moment, so the readers give
 * zeros for one whose files are gone.
 */
#include "bench/desktop/process_usage.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/kit/desktop_process.hpp"

namespace vorn::bench {
namespace {

// Fields of testkit::proc_stat, counted after the command name.
constexpr std::size_t kParentField = 1;
constexpr std::size_t kUserTimeField = 11;
constexpr std::size_t kSystemTimeField = 12;

// std::stol skips the blanks before the number and stops at the unit: "Rss:   5120 kB" with length
// 4 gives 5120.
long kib_after(const std::string& line, std::size_t name_length) { return std::stol(line.substr(name_length)); }

// Gives 0 for a process that has ended, which keeps it out of any tree whose root is a real
// process.
pid_t parent_of(pid_t pid) {
  const auto fields = testkit::process_stat_fields(pid);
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

// The two prefixes are 24 and 27 characters long. Lines are matched from their start, so the first
// test does not also take the nonvoluntary line.
long switches_of_thread(const std::filesystem::path& status) {
  long total = 0;
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(24));
    if (line.starts_with("nonvoluntary_ctxt_switches:")) total += std::stol(line.substr(27));
  }
  return total;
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
    // Added up rather than assigned, as USS is made of two lines: 120 kB clean and 880 kB dirty
    // give 1000.
    if (line.starts_with("Private_Clean:")) memory.uss += kib_after(line, 14);
    if (line.starts_with("Private_Dirty:")) memory.uss += kib_after(line, 14);
  }
  return memory;
}

double cpu_ms(pid_t pid) {
  const auto fields = testkit::process_stat_fields(pid);
  if (fields.size() <= kSystemTimeField) return 0;
  const double ticks = std::stod(fields[kUserTimeField]) + std::stod(fields[kSystemTimeField]);
  // With 100 ticks a second, 250 ticks are 2500 ms.
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> tree_of(pid_t root) {
  const std::vector<pid_t> all = all_processes();
  std::vector<pid_t> tree{root};
  // A child may be listed before its parent, so passes repeat until one adds nothing. With root
  // 100, 200 its child and 300 the child of 200, listed as 300, 200, the first pass adds 200, the
  // second 300, and the third ends the loop.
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

Activity activity_of(const std::vector<pid_t>& processes) {
  Activity activity;
  for (const pid_t pid : processes) {
    activity.cpu_ms += cpu_ms(pid);
    std::error_code ec;
    // With the error code, a process that is already gone gives an empty range here instead of an
    // exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      const auto tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
      activity.switches[tid] = switches_of_thread(task.path() / "status");
    }
  }
  return activity;
}

// The elapsed time must not be zero. If thread 10 went from 100 to 150 switches and a new thread
// 11 has 5, that is 55, or 11 a second over 5 s.
Usage usage_between(const Activity& before, const Activity& after, std::chrono::steady_clock::duration elapsed) {
  long woken = 0;
  for (const auto& [tid, count] : after.switches) {
    const auto earlier = before.switches.find(tid);
    woken += count - (earlier == before.switches.end() ? 0 : earlier->second);
  }
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return {.cpu_ms_per_minute = (after.cpu_ms - before.cpu_ms) * 60.0 / seconds,
          .wakeups_per_second = static_cast<double>(woken) / seconds};
}

Usage usage_over(pid_t root, std::chrono::steady_clock::duration span) {
  // Both readings use this one list, so a child started during the span is not counted.
  const auto processes = tree_of(root);
  const auto start = std::chrono::steady_clock::now();
  const Activity before = activity_of(processes);
  std::this_thread::sleep_for(span);
  const Activity after = activity_of(processes);
  return usage_between(before, after, std::chrono::steady_clock::now() - start);
}

}  // namespace vorn::bench
