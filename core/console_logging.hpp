#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

#include "core/error.hpp"

namespace vorn::log {

struct ConsoleSettings {
  // Directives "level" and "target=level", comma-separated. A target admits
  // its own events and those of targets below it ("a=debug" covers "a::b");
  // the longest matching target wins. An empty filter admits ERROR only.
  std::string filter;
  // Colour is allowed; it is used only where standard output is a terminal.
  bool color = true;
};

enum class EmptyFilter {
  // SPDLOG_LEVEL="" counts as unset.
  UseDefault,
  // SPDLOG_LEVEL="" is a filter with no directives: ERROR only.
  ErrorsOnly,
};

// True when every non-empty entry is "level" or "target=level" with a level
// name spdlog knows; an empty or blank text is not a filter.
bool is_valid_log_filter(std::string_view filter);

// SPDLOG_LEVEL when well-formed, else `default_filter`; colour allowed
// unless NO_COLOR holds a non-empty value.
ConsoleSettings console_settings_from_env(std::string_view default_filter, EmptyFilter empty = EmptyFilter::UseDefault);

// Installs the process-wide logger named `name`: standard output (UTC time,
// coloured when allowed and a terminal) plus `extra` sinks, filtered per target. Fails when logging
// was installed before.
core::Status install_console_logging(std::string_view name, const ConsoleSettings& settings,
                                     std::vector<spdlog::sink_ptr> extra = {});

}  // namespace vorn::log
