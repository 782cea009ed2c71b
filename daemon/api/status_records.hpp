#pragma once

#include "daemon/api/record_writer.hpp"
#include "daemon/proxy_config.hpp"
#include "ipc/status_records.hpp"

namespace vorn::daemon::api {

using ipc::kIpcVersion;
using ipc::ProxyState;
using ipc::VersionInfo;
using ipc::DaemonStatus;
using ipc::DaemonMetrics;
using ipc::KeyStatus;
using ipc::TierInfo;

}  // namespace vorn::daemon::api
