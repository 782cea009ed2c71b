/*
 * Collects log lines in memory by attaching one shared sink to the default spdlog logger and to
 * the registered ones, with the level lowered to trace. Destruction takes the sink out again and
 * sets the global level read at construction. Readers work on a copy of the lines, so logging can
 * go on meanwhile.
 */
#include "tests/kit/log_capture.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace vorn::testkit {

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit Sink(std::string target) : target_(std::move(target)) {}

  std::vector<std::string> lines() {
    // base_sink holds this same mutex while it calls sink_it_, so the copy never meets a half-made
    // change.
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
    // The whole name must match: target "proxy" leaves out a logger called "proxy.tls".
    if (!target_.empty() && name != target_) return;
    const auto level = spdlog::level::to_string_view(msg.level);
    lines_.push_back(fmt::format("{} {}: {}", std::string_view(level.data(), level.size()),
                                 name,
                                 std::string_view(msg.payload.data(), msg.payload.size())));
  }
  void flush_() override {}

 private:
  const std::string target_;
  std::vector<std::string> lines_;
};

// Loggers made later copy the default logger's sinks and take the global
// level, so both are set here.
LogCapture::LogCapture(std::string target) : sink_(std::make_shared<Sink>(std::move(target))), previous_level_(spdlog::get_level()) {
  // apply_all holds the registry's lock: the default logger is read first.
  auto fallback = spdlog::default_logger();
  fallback->sinks().push_back(sink_);
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
    // The default logger is usually registered too, and a second entry of the sink would record
    // its events twice.
    if (logger != fallback) logger->sinks().push_back(sink_);
  });
  spdlog::set_level(spdlog::level::trace);
}

LogCapture::~LogCapture() {
  spdlog::apply_all([this](const std::shared_ptr<spdlog::logger>& logger) {
    auto& sinks = logger->sinks();
    // Compares pointers, so other sinks stay. This also reaches registered loggers that copied the
    // sink during the capture.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  });
  spdlog::set_level(static_cast<spdlog::level::level_enum>(previous_level_));
}

std::vector<std::string> LogCapture::lines() const { return sink_->lines(); }

// Counts lines, not occurrences: a line holding the text twice adds one.
std::size_t LogCapture::count(std::string_view text) const {
  const auto all = lines();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

}  // namespace vorn::testkit
