#pragma once

#include "connectors/connector.hpp"
#include "daemon/api/record_writer.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::daemon::api {

using ipc::ToolDescriptor;
using ipc::ToolStatus;
using ipc::InstallReceipt;
using ipc::ToolWiring;
using ipc::DisconnectResult;
using ipc::ResetFailure;
using ipc::BatchInstallFailure;
using ipc::ResetSummary;
using ipc::ResumeSummary;
using ipc::ConnectBatchResult;

}  // namespace vorn::daemon::api
