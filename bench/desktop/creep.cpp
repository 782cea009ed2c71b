/*
 * Runs the desktop program with its window left open and follows the memory of its processes
 * minute by minute, to tell steady growth from start-up cost. The window is opened through the
 * tray menu, then the process list is taken once and used for the header, every row and the
 * closing report. Each minute yields one sample from memory_of; the minute that ends the warm-up
 * also stores a per-mapping breakdown from smaps. At the end, that stored state is set against the
 * last sample and a fresh breakdown to show where the growth lies.
 */
#include "bench/desktop/creep.hpp"

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/desktop/kit/map_watch.hpp"
#include "bench/desktop/process_usage.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/desktop_process.hpp"
#include "tests/kit/sni_watcher.hpp"

namespace vorn::bench {
namespace {

using namespace std::chrono_literals;
using testkit::MapWatch;

// Memory read before this is warm-up: the page's first loads and caches.
constexpr int kWarmUpMinutes = 5;
constexpr std::size_t kGrowersShown = 6;

// The kernel cuts comm to 15 characters, so longer program names appear shortened; the result is
// empty if the process is gone.
std::string name_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// KiB of RSS and PSS by mapping: the file's name, or [heap], [stack],
// [anon] for memory that names nothing.
using Mappings = std::map<std::string, Memory>;

// A header starts with an address range, so its first dash comes before its first space: in
// "7f00-7f20 r-xp ..." they are at 4 and 9. Lines such as "Rss: 4 kB" or "VmFlags: rd ex" have no
// dash.
bool is_mapping_header(const std::string& line) {
  const auto dash = line.find('-');
  const auto space = line.find(' ');
  return dash != std::string::npos && space != std::string::npos && dash < space && !line.ends_with(" kB");
}

std::string mapping_name(const std::string& header) {
  // address perms offset dev inode [name]
  std::size_t at = 0;
  // Each pass skips blanks and stops at the space after one field. For "7f00-7f20 r-xp 00000000
  // 08:01 42   /usr/lib/libc.so.6", five passes end after 42, and the rest gives libc.so.6.
  for (int field = 0; field < 5 && at != std::string::npos; ++field) at = header.find(' ', header.find_first_not_of(' ', at));
  if (at == std::string::npos) return "[anon]";
  const auto start = header.find_first_not_of(' ', at);
  if (start == std::string::npos) return "[anon]";
  std::string name = header.substr(start);
  // Only the last path component is kept, so files of the same name in different folders share one
  // total.
  if (name.starts_with('/')) name = std::filesystem::path(name).filename().string();
  if (name.starts_with("[stack")) return "[stack]";
  return name;
}

Mappings mappings_of(pid_t pid) {
  Mappings out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string current = "[anon]";
  for (std::string line; std::getline(in, line);) {
    if (is_mapping_header(line)) {
      current = mapping_name(line);
      continue;
    }
    // A library usually has several mappings, so their values add up under one name. The colon in
    // the prefix keeps out lines such as Pss_Anon, and stol stops before the unit.
    if (line.starts_with("Rss:")) out[current].rss += std::stol(line.substr(4));
    if (line.starts_with("Pss:")) out[current].pss += std::stol(line.substr(4));
  }
  return out;
}

// By RSS: a mapping's PSS also moves as other processes map or drop the
// same library pages.
void print_growers(const std::string& process, const Mappings& before, const Mappings& after) {
  std::vector<std::pair<long, std::string>> growth;
  for (const auto& [name, memory] : after) {
    const auto earlier = before.find(name);
    // A mapping that is new since the warm-up counts with its whole RSS; one that has vanished
    // isn't listed. With 3072 KiB before and 5120 now, the growth is 2048, printed as +2.00 MiB.
    growth.emplace_back(memory.rss - (earlier == before.end() ? 0 : earlier->second.rss), name);
  }
  std::ranges::sort(growth, std::greater<>());
  std::cout << fmt::format("  {}: largest RSS growth by mapping since minute {}\n", process, kWarmUpMinutes);
  for (std::size_t i = 0; i < std::min(kGrowersShown, growth.size()); ++i) {
    std::cout << fmt::format("    {:>+9.2f} MiB  {}\n", static_cast<double>(growth[i].first) / 1024.0, growth[i].second);
  }
}

struct Sample {
  std::map<pid_t, Memory> memory;
};

Sample sample(const std::vector<pid_t>& processes) {
  Sample s;
  for (const pid_t pid : processes) s.memory[pid] = memory_of(pid);
  return s;
}

void print_header(const std::vector<pid_t>& processes) {
  std::cout << fmt::format("{:>4}", "min");
  for (const pid_t pid : processes) std::cout << fmt::format("  {:>26}", fmt::format("{} RSS/PSS MiB", name_of(pid)));
  std::cout << "\n";
}

// Columns match the header because both walk the same vector; at() requires a sample of every
// process in it.
void print_row(int minute, const std::vector<pid_t>& processes, const Sample& s) {
  std::cout << fmt::format("{:>4}", minute);
  for (const pid_t pid : processes) {
    const Memory& m = s.memory.at(pid);
    std::cout << fmt::format("  {:>26}", fmt::format("{:.1f} / {:.1f}", m.rss / 1024.0, m.pss / 1024.0));
  }
  // The flush makes each row visible at once, even when the output goes to a file or pipe.
  std::cout << std::endl;
}

std::optional<MapWatch::Mapped> open_window(testkit::SniWatcher& watcher, const std::string& open_label) {
  const auto item = watcher.wait_for_item(testkit::kWaitLimit);
  if (!item) return std::nullopt;
  std::optional<testkit::SniMenuEntry> entry;
  testkit::eventually([&] { return (entry = watcher.find_entry(*item, open_label)).has_value(); });
  if (!entry) return std::nullopt;
  // Created before the click, so the window can't map before the watch exists.
  MapWatch maps;
  watcher.about_to_show(*item, 0);
  if (!watcher.click(*item, entry->id)) return std::nullopt;
  return maps.wait_for_map(testkit::kWaitLimit);
}

}  // namespace

int watch_creep(const std::filesystem::path& program, const std::string& open_label, const std::filesystem::path& root,
                std::chrono::minutes span) {
  // The watcher comes before the process, so it is there when the program looks for a tray to
  // register with.
  testkit::SniWatcher watcher;
  testkit::DesktopProcess process({.program = program, .root = root});
  if (!open_window(watcher, open_label)) {
    std::cerr << "bench: the window did not open\n" << process.out() << process.err();
    return 1;
  }
  std::this_thread::sleep_for(10s);  // the web processes are all started
  const auto processes = tree_of(process.pid());
  std::cout << fmt::format("The shell open for {} min with its polls; memory of each process every minute.\n",
                           span.count());
  print_header(processes);
  std::map<pid_t, Mappings> warm;
  std::optional<Sample> first_warm;
  Sample last;
  const auto start = std::chrono::steady_clock::now();
  // Both ends are included: a span of 5 prints six rows, 0 to 5. A span below the warm-up never
  // sets first_warm, so no growth report follows.
  for (int minute = 0; minute <= span.count(); ++minute) {
    // Waiting for a time counted from the start keeps the time spent sampling from adding up over
    // a long run.
    std::this_thread::sleep_until(start + std::chrono::minutes(minute));
    if (!testkit::process_running(process.pid())) {
      std::cerr << "bench: the desktop ended\n" << process.err();
      return 1;
    }
    last = sample(processes);
    print_row(minute, processes, last);
    if (minute == kWarmUpMinutes) {
      first_warm = last;
      for (const pid_t pid : processes) warm[pid] = mappings_of(pid);
    }
  }
  if (first_warm) {
    std::cout << fmt::format("\nGrowth from minute {} to minute {}:\n", kWarmUpMinutes, span.count());
    for (const pid_t pid : processes) {
      const Memory& a = first_warm->memory.at(pid);
      const Memory& b = last.memory.at(pid);
      std::cout << fmt::format("  {}: RSS {:+.2f} MiB, PSS {:+.2f} MiB\n", name_of(pid), (b.rss - a.rss) / 1024.0,
                               (b.pss - a.pss) / 1024.0);
    }
    // Must come before the SIGTERM below, since a process's smaps can't be read once it has ended.
    for (const pid_t pid : processes) print_growers(name_of(pid), warm[pid], mappings_of(pid));
  }
  process.signal(SIGTERM);
  process.wait_exit(testkit::kWaitLimit);
  return 0;
}

}  // namespace vorn::bench
