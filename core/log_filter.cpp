/*
 * Turns a filter text such as "warn,vorn::api=debug" into per-target log levels and applies them
 * to spdlog. One immutable filter is shared by the process: apply_filter swaps in a new one whole,
 * and filtered_level reads it when the level of a single target is asked for.
 */
#include "core/log_filter.hpp"

#include <atomic>
#include <memory>

#include <spdlog/spdlog.h>

#include "core/ascii.hpp"

namespace vorn::log {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \n\r\t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \n\r\t");
  return text.substr(first, last - first + 1);
}

std::optional<spdlog::level::level_enum> level_named(std::string_view text) {
  const std::string name = core::ascii_lower(trimmed(text));
  const auto level = spdlog::level::from_str(name);
  // from_str also answers off for a name it does not know, so off counts only when it was really
  // written.
  if (level == spdlog::level::off && name != "off") return std::nullopt;
  return level;
}

// The "::" test stops a match in mid-name: "vorn" covers "vorn" and "vorn::api" but not
// "vorn_daemon".
bool covers(std::string_view directive, std::string_view target) {
  if (!target.starts_with(directive)) return false;
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

// Reached through atomic_load and atomic_store, since threads may read the pointer while it is
// being replaced.
std::shared_ptr<const LevelFilter>& installed() {
  static std::shared_ptr<const LevelFilter> filter;
  return filter;
}

}  // namespace

std::optional<LevelFilter> LevelFilter::parse(std::string_view text) {
  LevelFilter filter;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string_view entry = text.substr(start, end - start);
    // Moves on before the continues below. After the last entry it is one past text.size(), which
    // ends the loop.
    start = end + 1;
    if (trimmed(entry).empty()) continue;
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      auto level = level_named(entry);
      if (!level) return std::nullopt;
      // A later bare level replaces an earlier one.
      filter.fallback_ = *level;
      continue;
    }
    const std::string_view target = trimmed(entry.substr(0, eq));
    auto level = level_named(entry.substr(eq + 1));
    if (target.empty() || !level) return std::nullopt;
    filter.targets_.emplace_back(std::string(target), *level);
  }
  return filter;
}

spdlog::level::level_enum LevelFilter::level_for(std::string_view target) const {
  std::size_t best = 0;
  std::optional<spdlog::level::level_enum> level;
  for (const auto& [name, named_level] : targets_) {
    // Equal lengths: the later directive wins, as a repeated one should.
    if (covers(name, target) && (!level || name.size() >= best)) {
      best = name.size();
      level = named_level;
    }
  }
  return level.value_or(fallback_);
}

void apply_filter(LevelFilter filter) {
  auto shared = std::make_shared<const LevelFilter>(std::move(filter));
  // Stored before the loggers are walked, so that one registered too late for apply_all finds this
  // filter through filtered_level.
  std::atomic_store(&installed(), shared);
  // parse refuses empty target names, so no directive covers "" and this is the fallback level.
  spdlog::set_level(shared->level_for(""));
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
    logger->set_level(shared->level_for(logger->name()));
  });
}

std::optional<spdlog::level::level_enum> filtered_level(std::string_view target) {
  auto filter = std::atomic_load(&installed());
  if (!filter) return std::nullopt;
  return filter->level_for(target);
}

}  // namespace vorn::log
