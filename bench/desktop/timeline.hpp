#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/desktop/opening.hpp"

namespace vorn::bench {

// What --timeline opens: the menu entry, and the view it asks for.
struct TimelineOpening {
  std::string label;
  std::string view;
};

// Starts `program` afresh for each opening, twice (the menu not opened,
// then read for `reading` first), with its debug log, and prints from the
// click on what happened when: the window mapped, each picture it showed
// until its content stayed still, each wait of the main loop of 20 ms and
// more, and every line the program logged. The first page drawn and the
// last picture go to `pictures`. The exit code.
int print_timelines(const std::filesystem::path& program, const std::filesystem::path& root,
                    const std::vector<TimelineOpening>& openings, const WindowLayout& layout,
                    std::chrono::milliseconds reading, const std::filesystem::path& pictures);

}  // namespace vorn::bench
