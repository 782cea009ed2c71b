#pragma once

#include "daemon/api/record_writer.hpp"
#include "daemon/log_ring.hpp"
#include "ipc/log_records.hpp"

namespace vorn::daemon::api {

using ipc::LogLine;
using ipc::LogTail;

}  // namespace vorn::daemon::api
