#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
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

// What a set of processes did so far: CPU time in all, and the context
// switches of each live thread (a thread wakes up for each).
struct Activity {
  double cpu_ms = 0;
  std::map<pid_t, long> switches;  // by thread id
};
Activity activity_of(const std::vector<pid_t>& processes);

// What the processes did between two readings, as rates.
struct Usage {
  double cpu_ms_per_minute = 0;
  double wakeups_per_second = 0;
};
// Threads started since `before` count in full; threads that ended since
// are not counted at all.
Usage usage_between(const Activity& before, const Activity& after, std::chrono::steady_clock::duration elapsed);
// The usage of `root` and its descendants over the next `span`.
Usage usage_over(pid_t root, std::chrono::steady_clock::duration span);

}  // namespace vorn::bench
