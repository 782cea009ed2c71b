#pragma once

#include <string>

#include "connectors/connector.hpp"
#include "core/time_format.hpp"
#include "daemon/notifications/notification_store.hpp"

namespace vorn::daemon {

// Tells a wired tool's file found edited outside Vorn, once per change: the
// notification's id names the tool and the file's contents
// ("drift_detected:<tool>:<hash>"), so the same edit found again, also
// after a restart, is not told twice, and a new edit is. Called wherever a
// tool's status is read; does nothing for a status other than drifted.
void note_tool_status(NotificationStore& notifications, const connectors::Connector& connector,
                      ipc::ToolStatus status, const manifest::InstallReceipt* receipt, core::UtcTime now);

}  // namespace vorn::daemon
