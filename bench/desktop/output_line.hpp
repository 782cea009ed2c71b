#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "tests/kit/desktop_process.hpp"

namespace vorn::bench {

// When a line of the process's standard output containing `text` was
// written: woken by the writes to its output file, not by a poll interval.
std::optional<std::chrono::steady_clock::time_point> wait_for_output_line(const testkit::DesktopProcess& process,
                                                                          std::string_view text,
                                                                          std::chrono::milliseconds limit);

}  // namespace vorn::bench
