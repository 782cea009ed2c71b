/*
 * Feeds the daemon's log events into the ring alongside the console. install_logging hands the
 * common console installer an extra sink, and that LogRingSink turns each message into a LogLine
 * through make_log_line and pushes it. The line is built from the raw payload, so console
 * formatting does not reach the ring.
 */
#include "daemon/logging/logging.hpp"

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

namespace vorn::daemon {
namespace {

constexpr char kDefaultFilter[] = "info,curl=warn";

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    // Critical events land here as well and are kept as "ERROR".
    default: return "ERROR";
  }
}

// The ring keeps its own lock, so the sink needs none.
class LogRingSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  explicit LogRingSink(std::shared_ptr<LogRing> ring) : ring_(std::move(ring)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The payload is a view with a length, not a terminated string; make_log_line copies its text,
    // so the ring keeps nothing that points into the message.
    const std::string_view text(msg.payload.data(), msg.payload.size());
    ring_->push(make_log_line(msg.level, text, std::chrono::time_point_cast<std::chrono::nanoseconds>(msg.time)));
  }
  void flush_() override {}

 private:
  std::shared_ptr<LogRing> ring_;
};

}  // namespace

LogSettings log_settings_from_env() { return log::console_settings_from_env(kDefaultFilter); }

LogLine make_log_line(spdlog::level::level_enum level, std::string_view text, core::UtcTime time) {
  LogLine line;
  line.ts = core::format_rfc3339_local_millis(time);
  line.level = std::string(level_name(level));
  line.message.reserve(text.size());
  // Each line feed becomes two characters, so the result can outgrow the reserved size: "a", a
  // line feed and "b" make four characters from three.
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
  return log::install_console_logging(kLogTarget, settings, {std::make_shared<LogRingSink>(std::move(ring))});
}

}  // namespace vorn::daemon
