#pragma once

#include <string>
#include <vector>

#include "ipc/activity_records.hpp"
#include "ipc/diagnostics_records.hpp"
#include "ipc/log_records.hpp"

namespace vorn::ipc {

// The support bundle's files: two spaces per level, no line break after the
// last bracket.
std::string write_pretty_log_tail(const LogTail& tail);
std::string write_pretty_activity(const std::vector<ActivityEntry>& entries);
std::string write_pretty_diagnostics(const DiagnosticsReport& report);

}  // namespace vorn::ipc
