#include "core/log.hpp"

#include <spdlog/spdlog.h>

#include "core/log_filter.hpp"
#include "core/redactor.hpp"

namespace vorn::log {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

// One logger per target, sharing the default logger's sinks, so the filter
// can name targets.
std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  auto base = spdlog::default_logger();
  auto created = std::make_shared<spdlog::logger>(name, base->sinks().begin(), base->sinks().end());
  try {
    spdlog::initialize_logger(created);
  } catch (const spdlog::spdlog_ex&) {
    // Registered by another thread meanwhile.
    if (auto existing = spdlog::get(name)) return existing;
  }
  // initialize_logger gave it spdlog's own level; the filter's replaces it.
  if (auto level = filtered_level(name)) created->set_level(*level);
  return created;
}

}  // namespace

std::string render(std::string_view message, Fields fields) {
  std::string out(message);
  for (const Field& f : fields) {
    if (!out.empty()) out.push_back(' ');
    out.append(f.name);
    out.push_back('=');
    out.append(f.value);
  }
  return out;
}

bool enabled(Level level, std::string_view target) { return logger_for(target)->should_log(to_spdlog(level)); }

void emit(Level level, std::string_view target, std::string_view message, Fields fields) {
  auto logger = logger_for(target);
  const auto lvl = to_spdlog(level);
  if (!logger->should_log(lvl)) return;
  // No secret reaches a log line: the user's key by value, and what looks
  // like one.
  const auto own = core::own_secrets();
  logger->log(lvl, "{}", core::redact(render(message, fields), *own));
}

}  // namespace vorn::log
