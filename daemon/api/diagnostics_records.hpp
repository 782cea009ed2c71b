#pragma once

#include "daemon/api/record_writer.hpp"
#include "ipc/diagnostics_records.hpp"

namespace vorn::daemon::api {

using ipc::ToolHealthRow;
using ipc::DiagnosticsReport;

}  // namespace vorn::daemon::api
