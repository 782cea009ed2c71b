/*
 * Sets up spdlog for the process and turns log events into ring lines. log_settings_from_env picks
 * the filter and colour choice; install_logging builds one logger with a console sink and a
 * LogRingSink, then applies the formatter and the levels. The console text comes from the pattern,
 * while the ring sink bypasses it and passes the raw payload through make_log_line. Both take
 * their level words from level_name, so the two outputs agree.
 */
#include "daemon/logging.hpp"

#include <atomic>
#include <cctype>
#include <mutex>
#include <vector>

#include <spdlog/cfg/helpers.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "core/platform/env.hpp"

namespace vorn::daemon {
namespace {

constexpr char kDefaultFilter[] = "info,curl=warn";

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    // A critical event has no word of its own and is shown as "ERROR" too.
    default: return "ERROR";
  }
}

// Writes the level as the ring does, right-aligned to five characters.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view name = level_name(msg.level);
    // "INFO" gets one space in front, "ERROR" none, so the text after the level lines up.
    for (std::size_t i = name.size(); i < 5; ++i) dest.push_back(' ');
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog clones a formatter to give sinks their own, and its custom flags go with it.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// The ring keeps its own lock, so the sink needs none.
class LogRingSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  explicit LogRingSink(std::shared_ptr<LogRing> ring) : ring_(std::move(ring)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string_view text(msg.payload.data(), msg.payload.size());
    ring_->push(make_log_line(msg.level, text, std::chrono::time_point_cast<std::chrono::nanoseconds>(msg.time)));
  }
  void flush_() override {}

 private:
  std::shared_ptr<LogRing> ring_;
};

bool is_level_name(std::string level) {
  for (char& c : level) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // from_str answers off for a name it does not know, so off counts as a level only when it was
  // spelled out. It compares lower-case names, hence the loop above.
  return spdlog::level::from_str(level) != spdlog::level::off || level == "off";
}

// Trimmed as spdlog's own filter reader trims.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \n\r\t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \n\r\t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

bool is_valid_log_filter(std::string_view filter) {
  if (trimmed(filter).empty() || filter.size() > 512) return false;
  std::size_t start = 0;
  // Takes one comma-separated entry per pass. For "info,curl=warn", 14 characters long, start goes
  // 0, 5, 15: the first entry is a bare level, the second a name with a level. At the last entry
  // find returns npos, min turns that into the length, and start then passes the end.
  while (start <= filter.size()) {
    const std::size_t end = std::min(filter.find(',', start), filter.size());
    const std::string_view entry = filter.substr(start, end - start);
    start = end + 1;
    // An empty entry, as in "info,,curl=warn", is passed over; one of blanks alone is rejected
    // below, since its trimmed text names no level.
    if (entry.empty()) continue;
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      if (!is_level_name(trimmed(entry))) return false;
    } else if (trimmed(entry.substr(0, eq)).empty() || !is_level_name(trimmed(entry.substr(eq + 1)))) {
      return false;
    }
  }
  return true;
}

LogSettings log_settings_from_env() {
  LogSettings settings;
  const auto filter = core::platform::env_var("SPDLOG_LEVEL");
  // One bad entry discards the whole variable, and the default filter is used instead.
  settings.filter = filter && is_valid_log_filter(*filter) ? *filter : kDefaultFilter;
  settings.color = !core::platform::env_var_nonempty("NO_COLOR");
  return settings;
}

LogLine make_log_line(spdlog::level::level_enum level, std::string_view text, core::UtcTime time) {
  LogLine line;
  line.ts = core::format_rfc3339_local_millis(time);
  line.level = std::string(level_name(level));
  line.message.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      line.message += "\\n";
    } else {
      line.message.push_back(c);
    }
  }
  return line;
}

core::Status install_logging(std::shared_ptr<LogRing> ring, const LogSettings& settings) {
  static std::atomic<bool> installed{false};
  // exchange lets a single caller through even when several arrive at once. The flag is never
  // cleared, so each later call fails.
  if (installed.exchange(true)) return core::fail(core::CoreError::other("failed to set global default subscriber"));

  auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(
      settings.color ? spdlog::color_mode::always : spdlog::color_mode::never);
  auto capture = std::make_shared<LogRingSink>(std::move(ring));
  std::vector<spdlog::sink_ptr> sinks{console, capture};
  auto logger = std::make_shared<spdlog::logger>(std::string(kLogTarget), sinks.begin(), sinks.end());
  spdlog::set_default_logger(logger);

  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The flag must be added before set_pattern, which compiles the pattern and looks custom flags
  // up as it does so. %^ and %$ bound the coloured range, here the level alone.
  formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
  spdlog::set_formatter(std::move(formatter));

  // Levels are applied to registered loggers, and set_default_logger has registered this one by
  // now; loaded before that, they would miss it.
  spdlog::cfg::helpers::load_levels(settings.filter);
  return {};
}

}  // namespace vorn::daemon
