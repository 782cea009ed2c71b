#pragma once

#include "daemon/activity_entry.hpp"
#include "daemon/api/record_writer.hpp"
#include "daemon/api/status_records.hpp"
#include "daemon/api/tool_records.hpp"
#include "ipc/menu_records.hpp"

namespace vorn::daemon::api {

using ipc::MenuViewModel;

}  // namespace vorn::daemon::api
