/*
 * Lists, acknowledges and adds entries in the shared notification store, answering each request
 * with the entries or count that result. Text taken from a request is shortened by excerpt before
 * it goes into an error message.
 */
#include "daemon/api/notification_handlers.hpp"

#include <algorithm>

#include "core/excerpt.hpp"
#include "daemon/api/ipc_error.hpp"
#include "ipc/notification_records.hpp"

namespace vorn::daemon::api {
namespace {

// The limit counts bytes and the ranges are ASCII: "1.2.0-rc.1" passes, while "1.2/3" or a version
// with a space is refused. The accepted text can therefore go unescaped into the id and the deep
// link.
bool is_version_text(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
           c == '-';
  });
}

}  // namespace

Response api_list_notifications(const DaemonState& state, const NotificationsQuery& query) {
  return write_json_answer(state.notifications->list(unread_only(query)));
}

Response api_ack_notification(const DaemonState& state, const std::string& id) {
  auto entry = state.notifications->mark_read(id);
  if (!entry) return into_response(IpcError::tool_not_found("no notification with id=" + core::excerpt(id)));
  return write_json_answer(*entry);
}

Response api_update_found(const DaemonState& state, const std::expected<ipc::UpdateFoundRequest, BodyRefusal>& body) {
  if (!body) return into_response(body_refusal_error(body.error()));
  if (!is_version_text(body->version)) {
    return into_response(IpcError::bad_request("not a version: " + core::excerpt(body->version)));
  }
  NotificationEntry entry;
  // The id depends on the version alone, so announcing the same version again yields the same id
  // for add_once.
  entry.id = "update_available:" + body->version;
  entry.kind = NotificationKind::UpdateAvailable;
  entry.title = "Vorn Router " + body->version + " is available";
  entry.body = "A new version of Vorn Router is ready to install. It is verified before it replaces this one.";
  entry.created_at = state.clock->utc_now();
  entry.deep_link = "vorn://update/" + body->version;
  state.notifications->add_once(entry);
  // An earlier entry may already hold this id, with its own creation time and read mark, so the
  // stored one is answered. Passing false includes entries already read.
  for (NotificationEntry& kept : state.notifications->list(false)) {
    if (kept.id == entry.id) return write_json_answer(kept);
  }
  // Reached when the list no longer holds the id; the entry built above is answered instead.
  return write_json_answer(entry);
}

Response api_ack_all_notifications(const DaemonState& state) {
  return write_json_answer(ipc::AckAllResult{state.notifications->mark_all_read()});
}

}  // namespace vorn::daemon::api
