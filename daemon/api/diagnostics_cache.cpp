/*
 * Holds one report with its store time under a mutex; callers pass the time in, so both calls must
 * use the same clock.
 */
#include "daemon/api/diagnostics_cache.hpp"

namespace vorn::daemon::api {

std::optional<ipc::DiagnosticsReport> DiagnosticsCache::get_fresh(Instant now) const {
  std::lock_guard lock(mutex_);
  if (!held_) return std::nullopt;
  // The cast drops fractions: 59.9 s counts as 59 and is fresh, 60 s is not.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - held_->second);
  if (age > std::chrono::seconds(59)) return std::nullopt;
  return held_->first;
}

void DiagnosticsCache::store(ipc::DiagnosticsReport report, Instant now) {
  std::lock_guard lock(mutex_);
  held_.emplace(std::move(report), now);
}

}  // namespace vorn::daemon::api
