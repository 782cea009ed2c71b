/*
 * Sets up spdlog for the whole process from two environment variables. Settings are read first and
 * then passed to the installer, which builds one logger over the console and extra sinks, makes it
 * the default, gives it a UTC line format and applies the filter. Installation works once per
 * process.
 */
#include "core/console_logging.hpp"

#include <atomic>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "core/log_filter.hpp"
#include "core/platform/env.hpp"

namespace vorn::log {
namespace {

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    // Error, critical and any other level share this name.
    default: return "ERROR";
  }
}

// Writes the level right-aligned to five characters.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view name = level_name(msg.level);
    for (std::size_t i = name.size(); i < 5; ++i) dest.push_back(' ');
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog clones the formatter for its sinks, and a custom flag must be able to copy itself for
  // that.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

}  // namespace

bool is_valid_log_filter(std::string_view filter) {
  // Refuses texts over 512 bytes and blank ones before parsing.
  if (filter.size() > 512 || filter.find_first_not_of(" \n\r\t") == std::string_view::npos) return false;
  return LevelFilter::parse(filter).has_value();
}

ConsoleSettings console_settings_from_env(std::string_view default_filter, EmptyFilter empty) {
  ConsoleSettings settings;
  const auto filter = core::platform::env_var("SPDLOG_LEVEL");
  // An empty variable clears the filter only in ErrorsOnly mode. Otherwise it fails validation
  // below and gives the default, as unset and malformed values do.
  if (filter && filter->empty() && empty == EmptyFilter::ErrorsOnly) {
    settings.filter.clear();
  } else {
    settings.filter = filter && is_valid_log_filter(*filter) ? *filter : std::string(default_filter);
  }
  settings.color = !core::platform::env_var_nonempty("NO_COLOR");
  return settings;
}

core::Status install_console_logging(std::string_view name, const ConsoleSettings& settings,
                                     std::vector<spdlog::sink_ptr> extra) {
  static std::atomic<bool> installed{false};
  // The exchange sets the flag and reads its old value in one step, so of two simultaneous callers
  // just one goes on.
  if (installed.exchange(true)) return core::fail(core::CoreError::other("failed to set global default subscriber"));

  // Colour codes only reach a terminal: a file, a pipe or the desktop that
  // shows a daemon's lines gets plain text.
  auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(
      settings.color ? spdlog::color_mode::automatic : spdlog::color_mode::never);
  extra.insert(extra.begin(), console);
  auto logger = std::make_shared<spdlog::logger>(std::string(name), extra.begin(), extra.end());
  spdlog::set_default_logger(logger);

  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
  // This reaches registered loggers, so it must follow set_default_logger. The extra sinks get the
  // same format, where INFO appears as " INFO".
  spdlog::set_formatter(std::move(formatter));

  // A filter that does not parse was refused before; an empty one admits
  // ERROR only.
  apply_filter(LevelFilter::parse(settings.filter).value_or(LevelFilter{}));
  return {};
}

}  // namespace vorn::log
