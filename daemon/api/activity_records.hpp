#pragma once

#include "daemon/activity_entry.hpp"
#include "daemon/api/record_writer.hpp"
#include "ipc/activity_records.hpp"

namespace vorn::daemon::api {

using ipc::SpendSummary;

}  // namespace vorn::daemon::api
