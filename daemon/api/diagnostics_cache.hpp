#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "ipc/diagnostics_records.hpp"

namespace vorn::daemon::api {

// The last diagnostics report and when it was stored. A report is fresh for
// 59 whole seconds after its store; every store replaces what was held.
class DiagnosticsCache {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  std::optional<ipc::DiagnosticsReport> get_fresh(Instant now) const;
  void store(ipc::DiagnosticsReport report, Instant now);

 private:
  mutable std::mutex mutex_;
  std::optional<std::pair<ipc::DiagnosticsReport, Instant>> held_;
};

}  // namespace vorn::daemon::api
