#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace vorn::bench {

// Starts `program` in `root`, opens its window from the tray entry
// `open_label` and leaves it open for `span` with its polls running.
// Prints the RSS and PSS of each of its processes every minute, then which
// mappings of each process grew most from the end of the warm-up to the
// end. The exit code for main.
int watch_creep(const std::filesystem::path& program, const std::string& open_label, const std::filesystem::path& root,
                std::chrono::minutes span);

}  // namespace vorn::bench
