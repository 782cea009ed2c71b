// Footprint of the real vorn-desktop against two floors built beside it and
// measured the same way in the same session: a bare GTK tray and the same
// with one WebKit window. Run inside tests/desktop/session/in-session, which
// gives it its own X server, session bus and network namespace; our daemon
// listens on 127.0.0.1:7878 there, with a key, before the first program
// starts. With --creep MINUTES it instead keeps our shell open that long and
// prints its processes' memory every minute (creep.cpp).
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <expected>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "bench/desktop/creep.hpp"
#include "bench/desktop/first_paint.hpp"
#include "tests/desktop/kit/map_watch.hpp"
#include "bench/desktop/menu_probe.hpp"
#include "bench/desktop/output_line.hpp"
#include "bench/desktop/process_usage.hpp"
#include "core/build_config.hpp"
#include "core/platform/tcp_probe.hpp"
#include "tests/desktop/kit/x11_windows.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/desktop_process.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/kit/sni_watcher.hpp"

namespace vorn::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testkit::DesktopProcess;
using testkit::MapWatch;
using testkit::kWaitLimit;

constexpr int kDefaultRounds = 5;
// A start that failed (on a busy machine a program may not reach the bus)
// is made again this often before the benchmark gives up.
constexpr int kRetries = 2;
// From the tray item to reading the tray-only memory: start-up work done.
constexpr auto kTraySettle = 2s;
// From the window mapped (and its page loaded, when the program says so) to
// reading the memory of the process tree.
constexpr auto kWindowSettle = 4s;
// Between opening the menu and clicking its entry, as a person reads it.
constexpr auto kMenuReading = 500ms;
// How long the menu stays open while its main loop is probed: long enough
// for whatever opening the menu starts to finish.
constexpr auto kMenuProbe = 3s;
// Each reading of CPU and wake-ups, with the window shown and then hidden.
constexpr auto kIdleSpan = 20s;
// From hiding the window to the hidden reading.
constexpr auto kHiddenSettle = 3s;

struct Program {
  std::string name;
  std::filesystem::path path;
  // The menu entry that opens the window; empty: the program has none.
  std::string open_label;
  // The output line that says the window's page has loaded; empty: none.
  std::string loaded_line;
};

// One start of a program: what it measured, by figure.
struct Run {
  double to_tray_ms = 0;
  double tray_cpu_ms = 0;
  Memory tray;
  std::optional<double> menu_stall_ms;
  // Click to window mapped and to its page drawn, by how the menu was used.
  std::optional<double> to_mapped_after_reading_ms;
  std::optional<double> to_drawn_after_reading_ms;
  std::optional<double> to_mapped_unprepared_ms;
  std::optional<double> to_drawn_unprepared_ms;
  // The longest wait for the menu's layout from that click to the page drawn.
  std::optional<double> opening_stall_ms;
  std::optional<double> to_mapped_ms;
  std::optional<double> to_drawn_ms;
  std::optional<double> to_loaded_ms;
  Memory window;
  std::size_t window_processes = 0;
  std::optional<Usage> shown;
  std::optional<Usage> hidden;
};

// How a program is driven in one start.
enum class Session {
  // Tray figures; the menu opened and probed, then the window opened,
  // measured and hidden.
  Full,
  // The menu opened, read for a moment, and the window opened from it.
  Reading,
  // The window opened without the menu having been opened first.
  Unprepared,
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

struct Started {
  testkit::SniItem item;
  std::string menu_path;
};

std::expected<Started, std::string> tray_of(testkit::SniWatcher& watcher) {
  const auto item = watcher.wait_for_item(kWaitLimit);
  if (!item) return std::unexpected("no tray item");
  const auto path = watcher.menu_path(*item);
  if (!path) return std::unexpected("the tray item names no menu");
  return Started{*item, *path};
}

// Opens the menu (the panel asks for its layout all the while) and keeps it
// open for `span`; the longest wait for an answer.
std::expected<double, std::string> open_menu(const testkit::SniWatcher& watcher, const Started& tray,
                                             Clock::duration span) {
  const auto sent = Clock::now();
  if (!watcher.about_to_show(tray.item, 0)) return std::unexpected("AboutToShow failed");
  const double answered = ms(Clock::now() - sent);
  MenuProbe probe(watcher, tray.item, tray.menu_path);
  std::this_thread::sleep_for(span);
  return std::max(answered, probe.stop());
}

struct Opened {
  MapWatch::Mapped mapped;
  double click_ms = 0;
  std::optional<double> drawn_ms;
  // The longest wait for the menu's layout from the click to the page drawn.
  double stall_ms = 0;
};

// Clicks the entry that opens the window and waits for it and its page,
// asking for the menu's layout all the while, as a panel may.
std::expected<Opened, std::string> click_open(const Program& program, const testkit::SniWatcher& watcher,
                                              const Started& tray, MapWatch& maps) {
  std::optional<testkit::SniMenuEntry> entry;
  testkit::eventually([&] { return (entry = watcher.find_entry(tray.item, program.open_label)).has_value(); });
  if (!entry) return std::unexpected("no menu entry \"" + program.open_label + "\"");
  const auto click = Clock::now();
  MenuProbe probe(watcher, tray.item, tray.menu_path);
  if (!watcher.click(tray.item, entry->id)) return std::unexpected("the click failed");
  const auto mapped = maps.wait_for_map(kWaitLimit);
  if (!mapped) return std::unexpected("no window was mapped");
  Opened opened{*mapped, ms(mapped->at - click), std::nullopt};
  if (const auto drawn = wait_for_first_paint(mapped->window, kWaitLimit)) opened.drawn_ms = ms(*drawn - click);
  opened.stall_ms = probe.stop();
  return opened;
}

// Waits for the page, reads the memory of the tree, then the CPU and
// wake-ups with the window shown and with it hidden (closed, which hides
// both programs' windows).
std::expected<void, std::string> measure_window(const Program& program, const DesktopProcess& process,
                                                const Opened& opened, Clock::time_point click, Run& run) {
  if (!program.loaded_line.empty()) {
    const auto loaded = wait_for_output_line(process, program.loaded_line, kWaitLimit);
    if (!loaded) return std::unexpected("the page did not load");
    run.to_loaded_ms = ms(*loaded - click);
  }
  std::this_thread::sleep_until(std::max(opened.mapped.at + kWindowSettle, Clock::now()));
  const auto tree = tree_of(process.pid());
  for (const pid_t pid : tree) run.window += memory_of(pid);
  run.window_processes = tree.size();
  run.shown = usage_over(process.pid(), kIdleSpan);
  testkit::X11Windows().request_close(opened.mapped.window);
  std::this_thread::sleep_for(kHiddenSettle);
  run.hidden = usage_over(process.pid(), kIdleSpan);
  return {};
}

std::expected<void, std::string> drive(const Program& program, Session session, const testkit::SniWatcher& watcher,
                                       const DesktopProcess& process, const Started& tray, Run& run) {
  if (session == Session::Full) {
    auto stall = open_menu(watcher, tray, kMenuProbe);
    if (!stall) return std::unexpected(stall.error());
    run.menu_stall_ms = *stall;
  }
  if (program.open_label.empty()) return {};
  if (session == Session::Reading) {
    if (auto read = open_menu(watcher, tray, kMenuReading); !read) return std::unexpected(read.error());
  }
  MapWatch maps;
  const auto click = Clock::now();
  auto opened = click_open(program, watcher, tray, maps);
  if (!opened) return std::unexpected(opened.error());
  switch (session) {
    case Session::Full:
      run.to_mapped_ms = opened->click_ms;
      run.to_drawn_ms = opened->drawn_ms;
      return measure_window(program, process, *opened, click, run);
    case Session::Reading:
      run.to_mapped_after_reading_ms = opened->click_ms;
      run.to_drawn_after_reading_ms = opened->drawn_ms;
      return {};
    case Session::Unprepared:
      run.to_mapped_unprepared_ms = opened->click_ms;
      run.to_drawn_unprepared_ms = opened->drawn_ms;
      run.opening_stall_ms = opened->stall_ms;
      return {};
  }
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
std::expected<Run, std::string> measure(const Program& program, Session session, const std::filesystem::path& root) {
  testkit::SniWatcher watcher;
  if (!watcher.owned()) return std::unexpected("another StatusNotifierWatcher holds the name");
  Run run;
  const auto exec = Clock::now();
  DesktopProcess process({.program = program.path, .root = root});
  auto tray = tray_of(watcher);
  if (!tray) return std::unexpected(tray.error() + "\n" + process.out() + process.err());
  run.tray_cpu_ms = cpu_ms(process.pid());
  run.to_tray_ms = ms(*watcher.first_registered() - exec);
  std::this_thread::sleep_for(kTraySettle);
  run.tray = memory_of(process.pid());
  if (auto driven = drive(program, session, watcher, process, *tray, run); !driven) {
    return std::unexpected(driven.error() + "\n" + process.out() + process.err());
  }
  end_program(process);
  return run;
}

enum class Floor { Tray, Window };
enum class Statistic { Median, Slowest };

struct Figure {
  std::string name;
  Floor floor;
  std::function<std::optional<double>(const Run&)> of;
  Statistic statistic = Statistic::Median;
};

std::optional<double> cpu_of(const std::optional<Usage>& usage) {
  return usage ? std::optional(usage->cpu_ms_per_minute) : std::nullopt;
}
std::optional<double> wakeups_of(const std::optional<Usage>& usage) {
  return usage ? std::optional(usage->wakeups_per_second) : std::nullopt;
}

const std::vector<Figure>& figures() {
  static const std::vector<Figure> table{
      {"exec -> tray item registered (ms)", Floor::Tray, [](const Run& r) { return r.to_tray_ms; }},
      {"exec -> tray item, process CPU (ms)", Floor::Tray, [](const Run& r) { return r.tray_cpu_ms; }},
      {"tray only: RSS (MiB)", Floor::Tray, [](const Run& r) { return mib(r.tray.rss); }},
      {"tray only: PSS (MiB)", Floor::Tray, [](const Run& r) { return mib(r.tray.pss); }},
      {"tray only: USS (MiB)", Floor::Tray, [](const Run& r) { return mib(r.tray.uss); }},
      {"menu open 3 s: longest main-loop stall (ms)", Floor::Tray, [](const Run& r) { return r.menu_stall_ms; }},
      {"  slowest run", Floor::Tray, [](const Run& r) { return r.menu_stall_ms; }, Statistic::Slowest},
      {"window open: summed RSS (MiB)", Floor::Window, [](const Run& r) { return mib(r.window.rss); }},
      {"window open: summed PSS (MiB)", Floor::Window, [](const Run& r) { return mib(r.window.pss); }},
      {"click -> window mapped, menu read 0.5 s (ms)", Floor::Window,
       [](const Run& r) { return r.to_mapped_after_reading_ms; }},
      {"  slowest run", Floor::Window, [](const Run& r) { return r.to_mapped_after_reading_ms; }, Statistic::Slowest},
      {"click -> page drawn, menu read 0.5 s (ms)", Floor::Window,
       [](const Run& r) { return r.to_drawn_after_reading_ms; }},
      {"click -> window mapped, menu open 3 s (ms)", Floor::Window, [](const Run& r) { return r.to_mapped_ms; }},
      {"  slowest run", Floor::Window, [](const Run& r) { return r.to_mapped_ms; }, Statistic::Slowest},
      {"click -> page drawn, menu open 3 s (ms)", Floor::Window, [](const Run& r) { return r.to_drawn_ms; }},
      {"click -> window mapped, menu not opened (ms)", Floor::Window,
       [](const Run& r) { return r.to_mapped_unprepared_ms; }},
      {"  slowest run", Floor::Window, [](const Run& r) { return r.to_mapped_unprepared_ms; }, Statistic::Slowest},
      {"click -> page drawn, menu not opened (ms)", Floor::Window,
       [](const Run& r) { return r.to_drawn_unprepared_ms; }},
      {"first opening, menu not opened: longest main-loop stall (ms)", Floor::Window,
       [](const Run& r) { return r.opening_stall_ms; }},
      {"  slowest run", Floor::Window, [](const Run& r) { return r.opening_stall_ms; }, Statistic::Slowest},
      {"click -> page loaded, as the floor says (ms)", Floor::Window, [](const Run& r) { return r.to_loaded_ms; }},
      {"window shown: CPU, all processes (ms/min)", Floor::Window, [](const Run& r) { return cpu_of(r.shown); }},
      {"window shown: wake-ups (/s)", Floor::Window, [](const Run& r) { return wakeups_of(r.shown); }},
      {"window hidden: CPU, all processes (ms/min)", Floor::Window, [](const Run& r) { return cpu_of(r.hidden); }},
      {"window hidden: wake-ups (/s)", Floor::Window, [](const Run& r) { return wakeups_of(r.hidden); }},
  };
  return table;
}

std::optional<double> statistic(const std::vector<Run>& runs, const Figure& figure) {
  std::vector<double> values;
  for (const Run& run : runs) {
    if (const auto value = figure.of(run)) values.push_back(*value);
  }
  if (values.empty()) return std::nullopt;
  std::ranges::sort(values);
  return figure.statistic == Statistic::Slowest ? values.back() : values[values.size() / 2];
}

std::string cell(std::optional<double> value) { return value ? fmt::format("{:.1f}", *value) : "n/a"; }

void print_table(const std::map<std::string, std::vector<Run>>& runs, const Program& ours, const Program& tray_floor,
                 const Program& window_floor) {
  std::cout << fmt::format("\nMedians (and slowest runs) of {} runs each, interleaved. Ratio = {} / floor; floor for "
                           "the tray rows: {}, for the window rows: {}.\n\n",
                           runs.at(ours.name).size(), ours.name, tray_floor.name, window_floor.name);
  std::cout << fmt::format("{:<46} {:>12} {:>10} {:>8}\n", "", ours.name, "floor", "ratio");
  for (const Figure& figure : figures()) {
    const Program& floor = figure.floor == Floor::Tray ? tray_floor : window_floor;
    const auto value = statistic(runs.at(ours.name), figure);
    const auto base = statistic(runs.at(floor.name), figure);
    const std::string ratio = value && base && *base > 0 ? fmt::format("{:.2f}x", *value / *base) : "n/a";
    std::cout << fmt::format("{:<46} {:>12} {:>10} {:>8}\n", figure.name, cell(value), cell(base), ratio);
  }
  const auto processes = [&](const Program& program) {
    for (const Run& run : runs.at(program.name)) {
      if (run.window_processes > 0) return run.window_processes;
    }
    return std::size_t{0};
  };
  std::cout << fmt::format("\nWindow open: {} with {} processes, {} with {}, all its descendants counted.\n",
                           ours.name, processes(ours), window_floor.name, processes(window_floor));
  std::cout << fmt::format("The floor window shows a static page; {} shows its shell, live, with its polls.\n",
                           ours.name);
  std::cout << "A page counts as drawn once the window's top left corner holds more than one colour.\n";
}

// Merges the figures of one program's starts in a round into one run.
void merge(Run& into, const Run& from, Session session) {
  if (session == Session::Reading) {
    into.to_mapped_after_reading_ms = from.to_mapped_after_reading_ms;
    into.to_drawn_after_reading_ms = from.to_drawn_after_reading_ms;
  }
  if (session == Session::Unprepared) {
    into.to_mapped_unprepared_ms = from.to_mapped_unprepared_ms;
    into.to_drawn_unprepared_ms = from.to_drawn_unprepared_ms;
    into.opening_stall_ms = from.opening_stall_ms;
  }
  if (session == Session::Full) {
    Run full = from;
    full.to_mapped_after_reading_ms = into.to_mapped_after_reading_ms;
    full.to_drawn_after_reading_ms = into.to_drawn_after_reading_ms;
    full.to_mapped_unprepared_ms = into.to_mapped_unprepared_ms;
    full.to_drawn_unprepared_ms = into.to_drawn_unprepared_ms;
    full.opening_stall_ms = into.opening_stall_ms;
    into = full;
  }
}

int benchmark(const std::filesystem::path& bin, const std::filesystem::path& root, int rounds) {
  const Program ours{"vorn-desktop", bin / "vorn-desktop", "Connected Tools…", ""};
  const Program tray_floor{"floor-tray", bin / "vorn-bench-floor-tray", "", ""};
  const Program window_floor{"floor-window", bin / "vorn-bench-floor-window", "Open window", "page loaded"};

  std::map<std::string, std::vector<Run>> runs;
  for (int round = 0; round < rounds; ++round) {
    for (const Program* program : {&ours, &tray_floor, &window_floor}) {
      Run merged;
      for (const Session session : {Session::Reading, Session::Unprepared, Session::Full}) {
        if (program->open_label.empty() && session != Session::Full) continue;
        auto run = measure(*program, session, root);
        for (int retry = 0; !run && retry < kRetries; ++retry) {
          std::cerr << "bench: " << program->name << ": " << run.error() << "\nbench: once more\n";
          run = measure(*program, session, root);
        }
        if (!run) {
          std::cerr << "bench: " << program->name << ": " << run.error() << "\n";
          return 1;
        }
        merge(merged, *run, session);
      }
      runs[program->name].push_back(merged);
    }
    std::cerr << "bench: round " << round + 1 << " of " << rounds << " done\n";
  }
  print_table(runs, ours, tray_floor, window_floor);
  return 0;
}

// A key of the right shape: the daemon then reports itself keyed, so the
// shell shows itself live and signed in (no set-up sheet).
std::string bench_key() { return std::string(core::build::kApiKeyPrefix) + "bench0000000000000000000000"; }

// The number after `option` in the arguments, when given and positive.
std::optional<int> number_after(int argc, char** argv, std::string_view option) {
  if (argc != 3 || std::string_view(argv[1]) != option) return std::nullopt;
  int number = 0;
  const std::string_view text(argv[2]);
  if (std::from_chars(text.data(), text.data() + text.size(), number).ec != std::errc{} || number <= 0) {
    return std::nullopt;
  }
  return number;
}

}  // namespace
}  // namespace vorn::bench

int main(int argc, char** argv) {
  using namespace vorn::bench;
  const std::filesystem::path bin = std::filesystem::path(VORN_BINARY_DIR) / "bin";
  const auto creep = number_after(argc, argv, "--creep");
  const auto rounds = number_after(argc, argv, "--rounds");
  if (argc > 1 && !creep && !rounds) {
    std::cerr << "usage: vorn-bench-desktop [--rounds N | --creep MINUTES]\n";
    return 2;
  }

  const vorn::testkit::TempDir root;
  const std::filesystem::path home = root.path() / "home";
  std::filesystem::create_directories(home / ".config");
  const vorn::testkit::ScopedEnv at_home("HOME", home.string());
  const vorn::testkit::ScopedEnv config_home("XDG_CONFIG_HOME", (home / ".config").string());
  const vorn::testkit::ScopedEnv no_key("VORN_API_KEY", std::nullopt);
  vorn::testkit::DaemonProcess daemon(root.path(), "daemon", {"--port", "7878", "--api-key", bench_key()});
  if (!vorn::testkit::eventually(daemon_listening, vorn::testkit::kWaitLimit)) {
    std::cerr << "bench: the daemon did not listen\n";
    return 1;
  }
  if (creep) return watch_creep(bin / "vorn-desktop", "Connected Tools…", root.path(), std::chrono::minutes(*creep));
  return benchmark(bin, root.path(), rounds.value_or(kDefaultRounds));
}
