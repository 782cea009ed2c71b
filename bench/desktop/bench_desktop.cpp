// Footprint of the real vorn-desktop against two floors built beside it and
// measured the same way in the same session: a bare GTK tray and the same
// with one WebKit window. Run inside tests/desktop/session/in-session, which
// gives it its own X server, session bus and network namespace; our daemon
// listens on 127.0.0.1:7878 there, with a key, before the first program
// starts. With --creep MINUTES it instead keeps our shell open that long and
// prints its processes' memory every minute (creep.cpp); with --timeline it
// opens our windows once each and prints what happened when (timeline.cpp).
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <expected>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <numeric>
#include <thread>

#include <fmt/format.h>

#include "bench/desktop/creep.hpp"
#include "bench/desktop/menu_probe.hpp"
#include "bench/desktop/opening.hpp"
#include "bench/desktop/output_line.hpp"
#include "bench/desktop/process_usage.hpp"
#include "bench/desktop/timeline.hpp"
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
using testkit::DesktopProcess;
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
// From closing the window to the first reading after it, which lasts until
// the hidden one.
constexpr auto kCloseSettle = 2s;
constexpr auto kAfterClose = 8s;

struct Program {
  std::string name;
  std::filesystem::path path;
  // The menu entries that open a window, each with the view it asks for
  // (empty: the program's one window); the first is also opened in the full
  // session. None: the program has no window.
  std::vector<std::pair<std::string, std::string>> openings;
  // The output line that says the window's page has loaded; empty: none.
  std::string loaded_line;
  WindowLayout layout;
};

// How a program is driven in one start.
enum class Session {
  // Tray figures; the menu opened and probed, then the window opened,
  // measured and closed.
  Full,
  // The menu opened, read for a moment, and the window opened from it.
  Reading,
  // The window opened without the menu having been opened first.
  Unprepared,
};

// What one opening of a window showed.
struct OpeningFigures {
  double mapped_ms = 0;
  std::optional<double> drawn_ms;
  std::optional<double> content_ms;
  // The longest wait for the menu from its opening (or the click) until the
  // content was drawn.
  double stall_ms = 0;
  std::optional<bool> marks_asked;
};

// One start of a program: what it measured, by figure.
struct Run {
  double to_tray_ms = 0;
  double tray_cpu_ms = 0;
  Memory tray;
  std::optional<double> menu_stall_ms;
  // By session and opening (the index into Program::openings).
  std::map<std::pair<Session, std::size_t>, OpeningFigures> openings;
  std::optional<double> to_loaded_ms;
  Memory window;
  std::size_t window_processes = 0;
  std::optional<Usage> shown;
  std::optional<Usage> after_close;
  std::optional<Usage> hidden;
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

// Where the pictures of each opening go: under the build tree.
std::filesystem::path pictures_folder() { return std::filesystem::path(VORN_BINARY_DIR) / "bench-pictures"; }

std::string session_name(Session session) {
  switch (session) {
    case Session::Full: return "full";
    case Session::Reading: return "menu-read";
    case Session::Unprepared: return "menu-not-opened";
  }
  return "";
}

// Keeps the first page drawn and the last picture of an opening.
void keep_pictures(const Program& program, Session session, std::size_t index, int round, const Opening& opening) {
  const std::string view = program.openings[index].second.empty() ? "window" : program.openings[index].second;
  const std::string stem =
      fmt::format("{}-{}-{}-round{}", program.name, view, session_name(session), round + 1);
  save_png(opening.pictures[*opening.first_drawn], pictures_folder() / (stem + "-first.png"));
  save_png(opening.pictures.back(), pictures_folder() / (stem + "-last.png"));
}

OpeningFigures figures_of(const Opening& opening, const WindowLayout& layout) {
  return {.mapped_ms = opening.ms_after_click(opening.mapped),
          .drawn_ms = opening.drawn_ms(),
          .content_ms = opening.content_ms(),
          .stall_ms = opening.stall_ms(),
          .marks_asked = opening.first_marks_asked(layout)};
}

// Reads the memory of the tree, then the CPU and wake-ups with the window
// shown, in the seconds after it closed (which hides both programs'
// windows), and hidden.
void measure_window(const DesktopProcess& process, const Opening& opening, Run& run) {
  std::this_thread::sleep_until(std::max(opening.mapped + kWindowSettle, Clock::now()));
  const auto tree = tree_of(process.pid());
  for (const pid_t pid : tree) run.window += memory_of(pid);
  run.window_processes = tree.size();
  run.shown = usage_over(process.pid(), kIdleSpan);
  testkit::X11Windows().request_close(opening.window);
  std::this_thread::sleep_for(kCloseSettle);
  run.after_close = usage_over(process.pid(), kAfterClose);
  run.hidden = usage_over(process.pid(), kIdleSpan);
}

struct Drive {
  Session session;
  std::size_t opening = 0;
  int round = 0;
};

std::expected<void, std::string> drive(const Program& program, const Drive& how, const testkit::SniWatcher& watcher,
                                       const DesktopProcess& process, const Started& tray, Run& run) {
  double menu_stall = 0;
  if (how.session == Session::Full) {
    auto stall = open_menu(watcher, tray, kMenuProbe);
    if (!stall) return std::unexpected(stall.error());
    run.menu_stall_ms = *stall;
  }
  if (program.openings.empty()) return {};
  if (how.session == Session::Reading) {
    auto read = open_menu(watcher, tray, kMenuReading);
    if (!read) return std::unexpected(read.error());
    menu_stall = *read;
  }
  // The line may come while the opening is watched.
  std::future<std::optional<Clock::time_point>> loaded;
  if (how.session == Session::Full && !program.loaded_line.empty()) {
    loaded = std::async(std::launch::async, [&] { return wait_for_output_line(process, program.loaded_line, kWaitLimit); });
  }
  auto opened = open_from_tray(watcher, tray.item, tray.menu_path, program.openings[how.opening].first,
                               program.layout);
  if (!opened) return std::unexpected(opened.error());
  keep_pictures(program, how.session, how.opening, how.round, *opened);
  OpeningFigures figures = figures_of(*opened, program.layout);
  figures.stall_ms = std::max(figures.stall_ms, menu_stall);
  run.openings[{how.session, how.opening}] = figures;
  if (how.session != Session::Full) return {};
  if (loaded.valid()) {
    const auto at = loaded.get();
    if (!at) return std::unexpected("the page did not load");
    run.to_loaded_ms = opened->ms_after_click(*at);
  }
  measure_window(process, *opened, run);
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
std::expected<Run, std::string> measure(const Program& program, const Drive& how, const std::filesystem::path& root) {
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
  if (auto driven = drive(program, how, watcher, process, *tray, run); !driven) {
    return std::unexpected(driven.error() + "\n" + process.out() + process.err());
  }
  end_program(process);
  return run;
}

enum class Floor { Tray, Window };
enum class Statistic { Median, Slowest, Share };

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

// An opening's figure; a program with fewer openings (the floor's one
// window) answers with its first.
std::function<std::optional<double>(const Run&)> opening_figure(
    Session session, std::size_t index, std::function<std::optional<double>(const OpeningFigures&)> of) {
  return [=](const Run& run) -> std::optional<double> {
    auto found = run.openings.find({session, index});
    if (found == run.openings.end()) found = run.openings.find({session, 0});
    if (found == run.openings.end()) return std::nullopt;
    return of(found->second);
  };
}

std::optional<double> as_share(std::optional<bool> yes) {
  return yes ? std::optional(*yes ? 1.0 : 0.0) : std::nullopt;
}

std::vector<Figure> figures(const Program& ours) {
  std::vector<Figure> table{
      {"exec -> tray item registered (ms)", Floor::Tray, [](const Run& r) { return r.to_tray_ms; }},
      {"exec -> tray item, process CPU (ms)", Floor::Tray, [](const Run& r) { return r.tray_cpu_ms; }},
      {"tray only: RSS (MiB)", Floor::Tray, [](const Run& r) { return mib(r.tray.rss); }},
      {"tray only: PSS (MiB)", Floor::Tray, [](const Run& r) { return mib(r.tray.pss); }},
      {"tray only: USS (MiB)", Floor::Tray, [](const Run& r) { return mib(r.tray.uss); }},
      {"menu open 3 s: longest main-loop stall (ms)", Floor::Tray, [](const Run& r) { return r.menu_stall_ms; }},
      {"  slowest run", Floor::Tray, [](const Run& r) { return r.menu_stall_ms; }, Statistic::Slowest},
  };
  for (const Session session : {Session::Reading, Session::Unprepared}) {
    const std::string how = session == Session::Reading ? "menu read 0.5 s" : "menu not opened";
    for (std::size_t i = 0; i < ours.openings.size(); ++i) {
      const std::string view = ours.openings[i].second;
      const auto add = [&](std::string name, std::function<std::optional<double>(const OpeningFigures&)> of,
                           Statistic statistic = Statistic::Median) {
        table.push_back({std::move(name), Floor::Window, opening_figure(session, i, of), statistic});
      };
      add(fmt::format("{}, {}: click -> window mapped (ms)", view, how),
          [](const OpeningFigures& o) { return o.mapped_ms; });
      add(fmt::format("{}, {}: click -> page drawn (ms)", view, how),
          [](const OpeningFigures& o) { return o.drawn_ms; });
      add(fmt::format("{}, {}: click -> view's content drawn (ms)", view, how),
          [](const OpeningFigures& o) { return o.content_ms; });
      add("  slowest run", [](const OpeningFigures& o) { return o.content_ms; }, Statistic::Slowest);
      add(fmt::format("{}, {}: longest main-loop stall (ms)", view, how),
          [](const OpeningFigures& o) { return o.stall_ms; });
      add("  slowest run", [](const OpeningFigures& o) { return o.stall_ms; }, Statistic::Slowest);
      add(fmt::format("{}, {}: first page drawn is the view", view, how),
          [](const OpeningFigures& o) { return as_share(o.marks_asked); }, Statistic::Share);
    }
  }
  const std::vector<Figure> window{
      {"window open: summed RSS (MiB)", Floor::Window, [](const Run& r) { return mib(r.window.rss); }},
      {"window open: summed PSS (MiB)", Floor::Window, [](const Run& r) { return mib(r.window.pss); }},
      {"menu open 3 s: click -> window mapped (ms)", Floor::Window,
       opening_figure(Session::Full, 0, [](const OpeningFigures& o) { return o.mapped_ms; })},
      {"menu open 3 s: click -> page drawn (ms)", Floor::Window,
       opening_figure(Session::Full, 0, [](const OpeningFigures& o) { return o.drawn_ms; })},
      {"click -> page loaded, as the floor says (ms)", Floor::Window, [](const Run& r) { return r.to_loaded_ms; }},
      {"window shown: CPU, all processes (ms/min)", Floor::Window, [](const Run& r) { return cpu_of(r.shown); }},
      {"window shown: wake-ups (/s)", Floor::Window, [](const Run& r) { return wakeups_of(r.shown); }},
      {"2-10 s after closing: CPU, all processes (ms/min)", Floor::Window,
       [](const Run& r) { return cpu_of(r.after_close); }},
      {"2-10 s after closing: wake-ups (/s)", Floor::Window, [](const Run& r) { return wakeups_of(r.after_close); }},
      {"window hidden: CPU, all processes (ms/min)", Floor::Window, [](const Run& r) { return cpu_of(r.hidden); }},
      {"window hidden: wake-ups (/s)", Floor::Window, [](const Run& r) { return wakeups_of(r.hidden); }},
  };
  table.insert(table.end(), window.begin(), window.end());
  return table;
}

std::optional<double> statistic(const std::vector<Run>& runs, const Figure& figure) {
  std::vector<double> values;
  for (const Run& run : runs) {
    if (const auto value = figure.of(run)) values.push_back(*value);
  }
  if (values.empty()) return std::nullopt;
  std::ranges::sort(values);
  if (figure.statistic == Statistic::Share) return std::accumulate(values.begin(), values.end(), 0.0);
  return figure.statistic == Statistic::Slowest ? values.back() : values[values.size() / 2];
}

std::string cell(std::optional<double> value) { return value ? fmt::format("{:.1f}", *value) : "n/a"; }

void print_table(const std::map<std::string, std::vector<Run>>& runs, const Program& ours, const Program& tray_floor,
                 const Program& window_floor) {
  const std::size_t rounds = runs.at(ours.name).size();
  std::cout << fmt::format("\nMedians (and slowest runs) of {} runs each, interleaved. Ratio = {} / floor; floor for "
                           "the tray rows: {}, for the window rows: {}.\n\n",
                           rounds, ours.name, tray_floor.name, window_floor.name);
  std::cout << fmt::format("{:<62} {:>12} {:>10} {:>8}\n", "", ours.name, "floor", "ratio");
  for (const Figure& figure : figures(ours)) {
    const Program& floor = figure.floor == Floor::Tray ? tray_floor : window_floor;
    const auto value = statistic(runs.at(ours.name), figure);
    if (figure.statistic == Statistic::Share) {
      std::cout << fmt::format("{:<62} {:>12} {:>10} {:>8}\n", figure.name,
                               value ? fmt::format("{:.0f} of {}", *value, rounds) : "n/a", "-", "-");
      continue;
    }
    const auto base = statistic(runs.at(floor.name), figure);
    const std::string ratio = value && base && *base > 0 ? fmt::format("{:.2f}x", *value / *base) : "n/a";
    std::cout << fmt::format("{:<62} {:>12} {:>10} {:>8}\n", figure.name, cell(value), cell(base), ratio);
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
  std::cout << "A page counts as drawn once the window's top left corner holds more than one colour; a view's\n"
               "content once the area right of the sidebar and below the chrome stays as it ends (the floor's:\n"
               "its whole window). The first page drawn is the view when its sidebar marks the entry that the\n"
               "last picture marks. Pictures of each opening: "
            << pictures_folder().string() << "\n";
}

// The sessions of one round of a program: every opening with the menu read
// and without it, then the full session with its first opening.
std::vector<Drive> drives_of(const Program& program, int round) {
  std::vector<Drive> drives;
  for (const Session session : {Session::Reading, Session::Unprepared}) {
    for (std::size_t i = 0; i < program.openings.size(); ++i) drives.push_back({session, i, round});
  }
  drives.push_back({Session::Full, 0, round});
  return drives;
}

// Merges the figures of one program's starts in a round into one run: the
// full session's tray and window figures and every session's openings.
void merge(Run& into, const Run& from, Session session) {
  auto openings = std::move(into.openings);
  if (session == Session::Full) into = from;
  openings.insert(from.openings.begin(), from.openings.end());
  into.openings = std::move(openings);
}

const WindowLayout kShellLayout{
    // The wordmark lies in the corner.
    .corner = {0, 0, 320, 120},
    // Right of the sidebar (196 px and its border), below the chrome (46 px
    // and its border).
    .content = {197, 47},
    // The bar left of the current view's entry, in the accent colour.
    .mark_column = 1,
    .mark_colour = 0xff6b35,
};
const WindowLayout kFloorLayout{.corner = {0, 0, 320, 120}, .content = {}};

int benchmark(const std::filesystem::path& bin, const std::filesystem::path& root, int rounds) {
  const Program ours{"vorn-desktop", bin / "vorn-desktop", {{"Connected Tools…", "tools"}, {"Settings…", "settings"}},
                     "", kShellLayout};
  const Program tray_floor{"floor-tray", bin / "vorn-bench-floor-tray", {}, "", kFloorLayout};
  const Program window_floor{"floor-window", bin / "vorn-bench-floor-window", {{"Open window", ""}}, "page loaded",
                             kFloorLayout};

  std::map<std::string, std::vector<Run>> runs;
  for (int round = 0; round < rounds; ++round) {
    for (const Program* program : {&ours, &tray_floor, &window_floor}) {
      Run merged;
      for (const Drive& how : drives_of(*program, round)) {
        if (program->openings.empty() && how.session != Session::Full) continue;
        auto run = measure(*program, how, root);
        for (int retry = 0; !run && retry < kRetries; ++retry) {
          std::cerr << "bench: " << program->name << ": " << run.error() << "\nbench: once more\n";
          run = measure(*program, how, root);
        }
        if (!run) {
          std::cerr << "bench: " << program->name << ": " << run.error() << "\n";
          return 1;
        }
        merge(merged, *run, how.session);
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
  const bool timeline = argc == 2 && std::string_view(argv[1]) == "--timeline";
  if (argc > 1 && !creep && !rounds && !timeline) {
    std::cerr << "usage: vorn-bench-desktop [--rounds N | --creep MINUTES | --timeline]\n";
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
  if (timeline) {
    return print_timelines(bin / "vorn-desktop", root.path(), {{"Settings…", "settings"}, {"Connected Tools…", "tools"}},
                           kShellLayout, std::chrono::duration_cast<std::chrono::milliseconds>(kMenuReading),
                           pictures_folder());
  }
  return benchmark(bin, root.path(), rounds.value_or(kDefaultRounds));
}
