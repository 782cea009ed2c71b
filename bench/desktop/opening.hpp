#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bench/desktop/frames.hpp"
#include "bench/desktop/menu_probe.hpp"
#include "tests/kit/sni_watcher.hpp"

namespace vorn::bench {

// Where a program's window shows what: the corner that holds more than one
// colour once a page is drawn, the area that holds the asked view's own
// content, and (for a sidebar) the column and colour of the mark beside the
// current view's entry.
struct WindowLayout {
  Area corner;
  Area content;
  std::optional<int> mark_column;
  std::uint32_t mark_colour = 0;
};

// A window opened from its tray menu entry, as seen from outside: every
// distinct picture of it from its mapping until its content stayed still,
// and every call of a menu probe asked all the while.
struct Opening {
  Clock::time_point click;
  Clock::time_point mapped;
  unsigned long window = 0;
  std::vector<Picture> pictures;
  std::vector<MenuProbe::Wait> waits;
  // Indexes into `pictures`: the first that shows a page, and the one from
  // which the content area stays as it ends.
  std::optional<std::size_t> first_drawn;
  std::optional<std::size_t> content_drawn;

  double ms_after_click(Clock::time_point at) const;
  std::optional<double> drawn_ms() const;
  std::optional<double> content_ms() const;
  // The longest wait for the menu from the click until the content was drawn.
  double stall_ms() const;
  // Whether the first picture marks the same sidebar entry as the last one
  // (the asked view); none without a sidebar.
  std::optional<bool> first_marks_asked(const WindowLayout& layout) const;
};

// Clicks the entry labelled `label` (the menu may be closed: the click is
// sent all the same, as a panel sends it), probing the menu every few
// milliseconds from the click on; then waits for the window, its first
// page, and its content to stay still for a moment.
std::expected<Opening, std::string> open_from_tray(const testkit::SniWatcher& watcher, const testkit::SniItem& item,
                                                   const std::string& menu_path, const std::string& label,
                                                   const WindowLayout& layout);

}  // namespace vorn::bench
