#pragma once

#include "daemon/api/record_writer.hpp"
#include "daemon/notification_store.hpp"
#include "ipc/notification_records.hpp"

namespace vorn::daemon::api {

using ipc::AckAllResult;

}  // namespace vorn::daemon::api
