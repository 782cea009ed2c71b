/*
 * Opens a window by a click on its tray entry and works out from outside when it was mapped, first
 * drawn and complete. open_from_tray() runs a MenuProbe from the click on and a FrameWatch from
 * the mapping on, stops both once the content is still, and then finds the two decisive pictures
 * by index. The methods of Opening turn those indexes and the recorded waits into milliseconds
 * after the click.
 */
#include "bench/desktop/opening.hpp"

#include <cstdlib>
#include <thread>

#include "tests/desktop/kit/map_watch.hpp"
#include "tests/kit/daemon_process.hpp"

namespace vorn::bench {
namespace {

using namespace std::chrono_literals;

// The content counts as drawn complete once it has not changed for this
// long (the views' polls come every 4 s and more).
constexpr auto kStillFor = 1500ms;
// Waits for the window, its page and its content.
constexpr auto kLimit = 60s;
// Sets only how soon the end is noticed; the times reported come from the pictures themselves.
constexpr auto kWatchEvery = 20ms;

}  // namespace

double Opening::ms_after_click(Clock::time_point at) const {
  return std::chrono::duration<double, std::milli>(at - click).count();
}

std::optional<double> Opening::drawn_ms() const {
  if (!first_drawn) return std::nullopt;
  return ms_after_click(pictures[*first_drawn].at);
}

std::optional<double> Opening::content_ms() const {
  if (!content_drawn) return std::nullopt;
  return ms_after_click(pictures[*content_drawn].at);
}

double Opening::stall_ms() const {
  // A wait sent before this moment counts in full, even if its answer came later. If the content
  // was never drawn, all waits count.
  const Clock::time_point until = content_drawn ? pictures[*content_drawn].at : Clock::time_point::max();
  return longest_wait_ms(waits, until);
}

std::optional<bool> Opening::first_marks_asked(const WindowLayout& layout) const {
  if (!layout.mark_column || !first_drawn) return std::nullopt;
  const int top = layout.content.y;
  const auto first = row_of_colour(pictures[*first_drawn], *layout.mark_column, top, layout.mark_colour);
  const auto last = row_of_colour(pictures.back(), *layout.mark_column, top, layout.mark_colour);
  // Two rows of tolerance: marks at 214 and 216 are the same entry, 214 and 217 are not. A mark
  // absent from either picture gives false, not none.
  return first && last && std::abs(*first - *last) <= 2;
}

std::expected<Opening, std::string> open_from_tray(const testkit::SniWatcher& watcher, const testkit::SniItem& item,
                                                   const std::string& menu_path, const std::string& label,
                                                   const WindowLayout& layout) {
  std::optional<testkit::SniMenuEntry> entry;
  testkit::eventually([&] { return (entry = watcher.find_entry(item, label)).has_value(); });
  if (!entry) return std::unexpected("no menu entry \"" + label + "\"");
  testkit::MapWatch maps;
  Opening opening;
  // Taken before the probe starts and the click is sent, so the time both take is part of every
  // result.
  opening.click = Clock::now();
  MenuProbe probe(watcher, item, menu_path);
  if (!watcher.click(item, entry->id)) return std::unexpected("the click failed");
  const auto mapped = maps.wait_for_map(kLimit);
  if (!mapped) return std::unexpected("no window was mapped");
  opening.mapped = mapped->at;
  opening.window = mapped->window;
  FrameWatch frames(mapped->window, layout.corner, layout.content);
  const auto deadline = Clock::now() + kLimit;
  // Running into the limit is no error by itself: a page that was drawn but kept changing still
  // gives a result.
  while (Clock::now() < deadline && !(frames.drawn() && Clock::now() - frames.last_change() >= kStillFor)) {
    std::this_thread::sleep_for(kWatchEvery);
  }
  opening.pictures = frames.stop();
  probe.stop();
  opening.waits = probe.waits();
  for (std::size_t i = 0; i < opening.pictures.size(); ++i) {
    if (has_two_colours(opening.pictures[i], layout.corner)) {
      opening.first_drawn = i;
      break;
    }
  }
  if (!opening.first_drawn) return std::unexpected("the window showed no page");
  // Before the first page the content area is blank, like no page at all.
  std::size_t from = opening.pictures.size() - 1;
  // Each picture is compared with the last one, not with its neighbour. If of pictures 0 to 3
  // number 1 is the first page, 2 brings the content and 3 changes only elsewhere, this goes from
  // 3 to 2 and stops there, as 1 differs.
  while (from > *opening.first_drawn && same_in(opening.pictures[from - 1], opening.pictures.back(), layout.content)) {
    --from;
  }
  opening.content_drawn = from;
  return opening;
}

}  // namespace vorn::bench
