// Footprint of the real vorn-desktop against two floors built beside it and
// measured the same way in the same session: a bare GTK tray and the same
// with one WebKit window. Run inside tests/desktop/session/in-session, which
// gives it its own X server, session bus and network namespace; our daemon
// listens on 127.0.0.1:7878 there before the first program starts.
#include <signal.h>

#include <algorithm>
#include <expected>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "bench/desktop/map_watch.hpp"
#include "bench/desktop/output_line.hpp"
#include "bench/desktop/process_usage.hpp"
#include "core/platform/tcp_probe.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/desktop_process.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/kit/sni_watcher.hpp"

namespace vorn::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testkit::DesktopProcess;
using testkit::kWaitLimit;

constexpr int kRuns = 5;
// From the tray item to reading the tray-only memory: start-up work done.
constexpr auto kTraySettle = 2s;
// From the window mapped (and its page loaded, when the program says so) to
// reading the memory of the process tree.
constexpr auto kWindowSettle = 4s;
// Between opening the menu and clicking its entry, as a person reads it.
constexpr auto kMenuReading = 500ms;

struct Program {
  std::string name;
  std::filesystem::path path;
  // The menu entry that opens the window; empty: the program has none.
  std::string open_label;
  // The output line that says the window's page has loaded; empty: none.
  std::string loaded_line;
};

struct Run {
  double to_tray_ms = 0;
  double tray_cpu_ms = 0;
  Memory tray;
  std::optional<double> to_mapped_ms;
  std::optional<double> to_loaded_ms;
  Memory window;
  std::size_t window_processes = 0;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

bool daemon_listening() {
  const auto& probe = core::platform::system_tcp_probe();
  for (const auto& a : probe.resolve("127.0.0.1", 7878)) {
    if (probe.connects_within(a, 200ms)) return true;
  }
  return false;
}

std::expected<void, std::string> open_window(const Program& program, const testkit::SniWatcher& watcher,
                                             const testkit::SniItem& item, const DesktopProcess& process, Run& run) {
  std::optional<testkit::SniMenuEntry> entry;
  testkit::eventually([&] { return (entry = watcher.find_entry(item, program.open_label)).has_value(); });
  if (!entry) return std::unexpected("no menu entry \"" + program.open_label + "\"");
  MapWatch maps;
  if (!watcher.about_to_show(item, 0)) return std::unexpected("AboutToShow failed");
  std::this_thread::sleep_for(kMenuReading);
  const auto click = Clock::now();
  if (!watcher.click(item, entry->id)) return std::unexpected("the click failed");
  const auto mapped = maps.wait_for_map(kWaitLimit);
  if (!mapped) return std::unexpected("no window was mapped");
  run.to_mapped_ms = ms(*mapped - click);
  if (!program.loaded_line.empty()) {
    const auto loaded = wait_for_output_line(process, program.loaded_line, kWaitLimit);
    if (!loaded) return std::unexpected("the page did not load");
    run.to_loaded_ms = ms(*loaded - click);
  }
  std::this_thread::sleep_until(std::max(*mapped + kWindowSettle, Clock::now()));
  const auto tree = tree_of(process.pid());
  for (const pid_t pid : tree) run.window += memory_of(pid);
  run.window_processes = tree.size();
  return {};
}

// Ends the program and waits until its web processes are gone too, so the
// next run starts on a quiet machine.
void end_program(DesktopProcess& process) {
  const auto tree = tree_of(process.pid());
  process.signal(SIGTERM);
  process.wait_exit(kWaitLimit);
  testkit::eventually([&] { return std::ranges::none_of(tree, testkit::process_running); }, kWaitLimit);
}

// Every program runs in `root`, whose home is the daemon's, so the desktop
// can read the daemon's socket token.
std::expected<Run, std::string> measure(const Program& program, const std::filesystem::path& root) {
  testkit::SniWatcher watcher;
  if (!watcher.owned()) return std::unexpected("another StatusNotifierWatcher holds the name");
  Run run;
  const auto exec = Clock::now();
  DesktopProcess process({.program = program.path, .root = root});
  const auto item = watcher.wait_for_item(kWaitLimit);
  if (!item) return std::unexpected("no tray item\n" + process.out() + process.err());
  run.tray_cpu_ms = cpu_ms(process.pid());
  run.to_tray_ms = ms(*watcher.first_registered() - exec);
  std::this_thread::sleep_for(kTraySettle);
  run.tray = memory_of(process.pid());
  if (!program.open_label.empty()) {
    if (auto opened = open_window(program, watcher, *item, process, run); !opened) {
      return std::unexpected(opened.error() + "\n" + process.out() + process.err());
    }
  }
  end_program(process);
  return run;
}

enum class Floor { Tray, Window };

struct Figure {
  std::string name;
  Floor floor;
  std::function<std::optional<double>(const Run&)> of;
};

const std::vector<Figure>& figures() {
  static const std::vector<Figure> table{
      {"exec -> tray item registered (ms)", Floor::Tray, [](const Run& r) { return r.to_tray_ms; }},
      {"exec -> tray item, process CPU (ms)", Floor::Tray, [](const Run& r) { return r.tray_cpu_ms; }},
      {"tray only: RSS (MiB)", Floor::Tray, [](const Run& r) { return mib(r.tray.rss); }},
      {"tray only: PSS (MiB)", Floor::Tray, [](const Run& r) { return mib(r.tray.pss); }},
      {"tray only: USS (MiB)", Floor::Tray, [](const Run& r) { return mib(r.tray.uss); }},
      {"window open: summed RSS (MiB)", Floor::Window, [](const Run& r) { return mib(r.window.rss); }},
      {"window open: summed PSS (MiB)", Floor::Window, [](const Run& r) { return mib(r.window.pss); }},
      {"click -> window mapped (ms)", Floor::Window, [](const Run& r) { return r.to_mapped_ms; }},
      {"click -> page loaded (ms)", Floor::Window, [](const Run& r) { return r.to_loaded_ms; }},
  };
  return table;
}

std::optional<double> median(const std::vector<Run>& runs, const Figure& figure) {
  std::vector<double> values;
  for (const Run& run : runs) {
    if (const auto value = figure.of(run)) values.push_back(*value);
  }
  if (values.empty()) return std::nullopt;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

std::string cell(std::optional<double> value) { return value ? fmt::format("{:.1f}", *value) : "n/a"; }

void print_table(const std::map<std::string, std::vector<Run>>& runs, const Program& ours, const Program& tray_floor,
                 const Program& window_floor) {
  std::cout << fmt::format("\nMedians of {} runs each, interleaved. Ratio = {} / floor; floor for the tray rows: {}, "
                           "for the window rows: {}.\n\n",
                           kRuns, ours.name, tray_floor.name, window_floor.name);
  std::cout << fmt::format("{:<38} {:>12} {:>10} {:>8}\n", "", ours.name, "floor", "ratio");
  for (const Figure& figure : figures()) {
    const Program& floor = figure.floor == Floor::Tray ? tray_floor : window_floor;
    const auto value = median(runs.at(ours.name), figure);
    const auto base = median(runs.at(floor.name), figure);
    const std::string ratio = value && base && *base > 0 ? fmt::format("{:.2f}x", *value / *base) : "n/a";
    std::cout << fmt::format("{:<38} {:>12} {:>10} {:>8}\n", figure.name, cell(value), cell(base), ratio);
  }
  const auto processes = [&](const Program& program) { return runs.at(program.name).front().window_processes; };
  std::cout << fmt::format("\nWindow open: {} with {} processes, {} with {}, all its descendants counted.\n",
                           ours.name, processes(ours), window_floor.name, processes(window_floor));
  if (ours.loaded_line.empty()) std::cout << ours.name << " says nothing when a page has loaded: no figure.\n";
}

}  // namespace
}  // namespace vorn::bench

int main() {
  using namespace vorn::bench;
  const std::filesystem::path bin = std::filesystem::path(VORN_BINARY_DIR) / "bin";
  const Program ours{"vorn-desktop", bin / "vorn-desktop", "Settings…", ""};
  const Program tray_floor{"floor-tray", bin / "vorn-bench-floor-tray", "", ""};
  const Program window_floor{"floor-window", bin / "vorn-bench-floor-window", "Open window", "page loaded"};

  const vorn::testkit::TempDir root;
  const std::filesystem::path home = root.path() / "home";
  std::filesystem::create_directories(home / ".config");
  const vorn::testkit::ScopedEnv at_home("HOME", home.string());
  const vorn::testkit::ScopedEnv config_home("XDG_CONFIG_HOME", (home / ".config").string());
  const vorn::testkit::ScopedEnv no_key("VORN_API_KEY", std::nullopt);
  vorn::testkit::DaemonProcess daemon(root.path(), "daemon", {"--port", "7878"});
  if (!vorn::testkit::eventually(daemon_listening, vorn::testkit::kWaitLimit)) {
    std::cerr << "bench: the daemon did not listen\n";
    return 1;
  }

  std::map<std::string, std::vector<Run>> runs;
  for (int round = 0; round < kRuns; ++round) {
    for (const Program* program : {&ours, &tray_floor, &window_floor}) {
      auto run = measure(*program, root.path());
      if (!run) {
        std::cerr << "bench: " << program->name << ": " << run.error() << "\n";
        return 1;
      }
      runs[program->name].push_back(*run);
    }
    std::cerr << "bench: round " << round + 1 << " of " << kRuns << " done\n";
  }
  print_table(runs, ours, tray_floor, window_floor);
  return 0;
}
