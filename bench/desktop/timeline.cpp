/*
 * Prints, for each asked opening, what happened around the click as one list sorted by time, once
 * with the menu left alone and once after it was announced and left for a while. Each round starts
 * the program anew, opens the window through open_from_tray(), and merges its pictures, slow menu
 * answers and log lines into events. Log lines carry wall-clock time while everything else is on
 * the steady clock, so the click is converted to wall time first. The first page and the last
 * picture are saved as PNG files.
 */
#include "bench/desktop/timeline.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "tests/kit/desktop_process.hpp"
#include "tests/kit/sni_watcher.hpp"

namespace vorn::bench {
namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

// Lets the program's start-up work die down, so that it does not mix with the opening.
constexpr auto kStartSettle = 2s;
// The probe asks every few milliseconds; quicker answers than this would fill the list without
// telling anything.
constexpr auto kShownWait = 20ms;
// The desktop's own lines, at DEBUG.
constexpr const char* kDebugFilter = "vorn_desktop=debug,warn";

// The time at the start of a log line ("2025-01-02T03:04:05.123456Z ...").
std::optional<SystemClock::time_point> logged_at(const std::string& line) {
  std::tm tm{};
  int micros = 0;
  // All seven numbers must be there; a line without a leading time, such as the rest of a longer
  // message, gives none.
  if (std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &micros) != 7) {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0, so 2025-01 becomes 125 and 0. timegm reads
  // the fields as UTC, where mktime would apply the local time zone.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return SystemClock::from_time_t(timegm(&tm)) + std::chrono::microseconds(micros);
}

// Something that happened, in milliseconds from the click; negative when it came before.
struct TimelineEvent {
  double ms;
  std::string what;
};

std::string describe(const Opening& opening, std::size_t index, const WindowLayout& layout) {
  const Picture& picture = opening.pictures[index];
  std::string text = fmt::format("picture {}", index + 1);
  // A blank picture has neither page nor mark to tell of. Pictures are numbered from 1 in the
  // text, while the indexes count from 0.
  if (!has_two_colours(picture, layout.corner)) return text + ": blank";
  if (index == opening.first_drawn) text += ": first page drawn";
  if (layout.mark_column) {
    const auto row = row_of_colour(picture, *layout.mark_column, layout.content.y, layout.mark_colour);
    text += row ? fmt::format(", sidebar mark at y {}", *row) : ", no sidebar mark";
  }
  if (index == opening.content_drawn) text += ", content as it ends";
  return text;
}

void print_events(const Opening& opening, const std::vector<std::string>& lines, SystemClock::time_point click_system,
           const WindowLayout& layout) {
  std::vector<TimelineEvent> events{{0, "click"}, {opening.ms_after_click(opening.mapped), "window mapped"}};
  // Pictures after the one that completes the content differ only outside it and are left out.
  // Without such a picture all are shown; there must be at least one.
  const std::size_t last = opening.content_drawn.value_or(opening.pictures.size() - 1);
  for (std::size_t i = 0; i <= last && i < opening.pictures.size(); ++i) {
    events.push_back({opening.ms_after_click(opening.pictures[i].at), describe(opening, i, layout)});
  }
  for (const auto& wait : opening.waits) {
    if (wait.took < kShownWait) continue;
    events.push_back({opening.ms_after_click(wait.sent),
                      fmt::format("main loop answered the menu after {:.1f} ms",
                                  std::chrono::duration<double, std::milli>(wait.took).count())});
  }
  // Log lines are kept from 5 s before the click to 300 ms after the content was drawn: with
  // content at 820 ms, up to 1120 ms.
  const double end = opening.content_ms().value_or(0) + 300;
  for (const std::string& line : lines) {
    const auto at = logged_at(line);
    if (!at) continue;
    const double ms = std::chrono::duration<double, std::milli>(*at - click_system).count();
    if (ms < -5000 || ms > end) continue;
    const auto message = line.find(' ');
    // Cuts the time off, as the event has its own; the blank is kept and separates "log:" from the
    // message.
    events.push_back({ms, "log:" + line.substr(message == std::string::npos ? 0 : message)});
  }
  // Stable, so events at the same time stay in the order they were added, with the click ahead of
  // others at 0.
  std::ranges::stable_sort(events, {}, &TimelineEvent::ms);
  for (const TimelineEvent& event : events) std::cout << fmt::format("{:>9.1f}  {}\n", event.ms, event.what);
}

}  // namespace

int print_timelines(const std::filesystem::path& program, const std::filesystem::path& root,
                    const std::vector<TimelineOpening>& openings, const WindowLayout& layout,
                    std::chrono::milliseconds reading, const std::filesystem::path& pictures) {
  for (const TimelineOpening& asked : openings) {
    for (const bool read_menu : {false, true}) {
      testkit::SniWatcher watcher;
      if (!watcher.owned()) {
        std::cerr << "bench: another StatusNotifierWatcher holds the name\n";
        return 1;
      }
      // Declared after the watcher, so at the end of each round the process is destroyed while the
      // watcher still exists.
      testkit::DesktopProcess process(
          {.program = program, .env = {{"SPDLOG_LEVEL", std::string(kDebugFilter)}}, .root = root});
      const auto item = watcher.wait_for_item(testkit::kWaitLimit);
      const auto path = item ? watcher.menu_path(*item) : std::nullopt;
      if (!path) {
        std::cerr << "bench: no tray menu\n" << process.out() << process.err();
        return 1;
      }
      std::this_thread::sleep_for(kStartSettle);
      const std::string how = read_menu ? fmt::format("menu read {} ms", reading.count()) : "menu not opened";
      SystemClock::time_point menu_opened{};
      if (read_menu) {
        menu_opened = SystemClock::now();
        watcher.about_to_show(*item, 0);
        std::this_thread::sleep_for(reading);
      }
      auto opening = open_from_tray(watcher, *item, *path, asked.label, layout);
      if (!opening) {
        std::cerr << "bench: " << opening.error() << "\n" << process.out() << process.err();
        return 1;
      }
      // The time passed since the click, measured on the steady clock, is taken off the present
      // wall time: a click 3 s ago is now minus 3 s.
      const auto click_system = SystemClock::now() - (Clock::now() - opening->click);
      std::cout << fmt::format("\n{} \"{}\", {} (ms from the click):\n", program.filename().string(), asked.label,
                               how);
      if (read_menu) {
        std::cout << fmt::format("{:>9.1f}  menu opened\n",
                                 std::chrono::duration<double, std::milli>(menu_opened - click_system).count());
      }
      print_events(*opening, process.lines(), click_system, layout);
      const std::string stem = fmt::format("timeline-{}-{}", asked.view, read_menu ? "menu-read" : "menu-not-opened");
      // first_drawn can be read unchecked, as open_from_tray() returns an error when no page was
      // shown.
      save_png(opening->pictures[*opening->first_drawn], pictures / (stem + "-first.png"));
      save_png(opening->pictures.back(), pictures / (stem + "-last.png"));
    }
  }
  std::cout << "\nPictures: " << pictures.string() << "\n";
  return 0;
}

}  // namespace vorn::bench
