#pragma once

#include <sys/types.h>

#include <vector>

namespace vorn::bench {

// A process's memory from /proc/PID/smaps_rollup, in KiB. USS is what only
// this process maps: its private clean and dirty pages.
struct Memory {
  long rss = 0;
  long pss = 0;
  long uss = 0;

  Memory& operator+=(const Memory& other);
};

Memory memory_of(pid_t pid);
// User and system CPU time the process used so far, all its threads.
double cpu_ms(pid_t pid);
// The process and every descendant.
std::vector<pid_t> tree_of(pid_t root);

}  // namespace vorn::bench
