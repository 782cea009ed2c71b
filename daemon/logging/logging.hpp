#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/common.h>

#include "core/console_logging.hpp"
#include "core/error.hpp"
#include "core/time_format.hpp"
#include "daemon/logging/log_ring.hpp"

namespace vorn::daemon {

// The daemon's own events.
inline constexpr std::string_view kLogTarget = "vorn_daemon";
// Events of the HTTP client library itself (libcurl's verbose output);
// admitted only from WARN up unless the filter says otherwise.
inline constexpr std::string_view kHttpClientLogTarget = "curl";

using LogSettings = log::ConsoleSettings;
using log::is_valid_log_filter;

// Reads SPDLOG_LEVEL and NO_COLOR; the default admits INFO, and the HTTP
// client's own events from WARN up.
LogSettings log_settings_from_env();

// Installs the process-wide logger: the console (standard output, UTC time,
// coloured when allowed and a terminal) and the ring. Fails if logging was installed before.
core::Status install_logging(std::shared_ptr<LogRing> ring, const LogSettings& settings);

// The ring's form of one event: local time with milliseconds, the level in
// capitals, the text with each line feed escaped as "\n".
LogLine make_log_line(spdlog::level::level_enum level, std::string_view text, core::UtcTime time);

}  // namespace vorn::daemon
