/*
 * Adds a notification when a tool's status is drifted and a receipt names its configuration file.
 * The id joins the connector's id with a digest of that file, so the store can tell a known edit
 * from a new one.
 */
#include "daemon/notifications/drift_notices.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/file_read.hpp"
#include "core/hex.hpp"

namespace vorn::daemon {
namespace {

// What the edit is known by: the file's contents as found.
std::string change_of(const std::filesystem::path& file) {
  auto bytes = core::read_file_capped(file, core::kStoreReadCap);
  // 16 hex digits keep 64 bits of the digest. Failed reads share one word, so a tool whose file
  // stays unreadable keeps the same id.
  return bytes ? core::sha256_hex(*bytes).substr(0, 16) : std::string("unreadable");
}

}  // namespace

void note_tool_status(NotificationStore& notifications, const connectors::Connector& connector,
                      ipc::ToolStatus status, const manifest::InstallReceipt* receipt, core::UtcTime now) {
  if (status != ipc::ToolStatus::Drifted || receipt == nullptr) return;
  const std::string id = connector.id();
  const std::string name(connector.display_name());
  NotificationEntry entry;
  entry.id = fmt::format("drift_detected:{}:{}", id, change_of(receipt->config_path));
  // Skips building the texts for an edit already told.
  if (notifications.holds(entry.id)) return;
  entry.kind = NotificationKind::DriftDetected;
  entry.title = fmt::format("{} settings changed outside Vorn", name);
  entry.body = fmt::format("{} was edited, so {} may no longer route through Vorn. Review the change to keep it or "
                           "put Vorn's settings back.",
                           core::display_path(receipt->config_path), name);
  entry.created_at = now;
  entry.deep_link = "vorn://drift/" + id;
  // Another thread may have added the same id since the check above; add_once tests and inserts
  // under one lock.
  notifications.add_once(std::move(entry));
}

}  // namespace vorn::daemon
