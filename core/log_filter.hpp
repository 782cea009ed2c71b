#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/common.h>

namespace vorn::log {

// Per-target levels read from a filter text: the longest directive target
// that is the event's target or an ancestor of it at "::" decides; without
// one, the bare level (ERROR when the text names none).
class LevelFilter {
 public:
  // Nothing when a non-empty entry does not parse.
  static std::optional<LevelFilter> parse(std::string_view text);

  spdlog::level::level_enum level_for(std::string_view target) const;

 private:
  spdlog::level::level_enum fallback_ = spdlog::level::err;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets_;
};

// Makes `filter` decide the level of every logger, those made later included.
void apply_filter(LevelFilter filter);

// The applied filter's level for a target; nothing before apply_filter.
std::optional<spdlog::level::level_enum> filtered_level(std::string_view target);

}  // namespace vorn::log
