/*
 * Writes the tray menu's model as one JSON object, with members in the order of the calls. Nested
 * records such as the status and the tool rows go through the same write_member as the plain
 * values.
 */
#include "daemon/api/menu_records.hpp"

#include "daemon/api/activity_records.hpp"

namespace vorn::daemon::api {

void write_record(RecordWriter& out, const MenuViewModel& menu) {
  out.json().begin_object();
  write_member(out, "status", menu.status);
  write_member(out, "account_email", menu.account_email);
  write_member(out, "spend_today_usd", menu.spend_today_usd);
  write_member(out, "savings_today_usd", menu.savings_today_usd);
  write_member(out, "tools", menu.tools);
  write_member(out, "last_route", menu.last_route);
  write_member(out, "unread_notifications", menu.unread_notifications);
  write_member(out, "built_at", menu.built_at);
  write_member(out, "paused", menu.paused);
  out.json().end_object();
}

}  // namespace vorn::daemon::api
