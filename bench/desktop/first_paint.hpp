#pragma once

#include <chrono>
#include <optional>

namespace vorn::bench {

// When a newly mapped window first shows a page: its top left corner (where
// both the floor's page and our shell have text) holds more than one colour.
// Before that it is blank, whatever its background. Reads the window over a
// connection of its own to $DISPLAY every few milliseconds.
std::optional<std::chrono::steady_clock::time_point> wait_for_first_paint(unsigned long window,
                                                                          std::chrono::milliseconds limit);

}  // namespace vorn::bench
