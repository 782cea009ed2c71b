/*
 * Writes the menu's view model, with the standing of the daily spending cap inside it, as JSON and
 * reads it back. The writer puts out every member each time. The reader is laxer: the last four
 * members written have a default or may be none, while the core figures before them must be there.
 */
#include "ipc/menu_records.hpp"

namespace vorn::ipc {

void write_record(RecordWriter& out, const DailyCapStanding& cap) {
  out.json().begin_object();
  write_member(out, "cap_usd", cap.cap_usd);
  write_member(out, "spent_usd", cap.spent_usd);
  write_member(out, "resets_at", cap.resets_at);
  write_member(out, "reached", cap.reached);
  out.json().end_object();
}

ReadStatus read_value(const nlohmann::json& value, DailyCapStanding& out) {
  MemberReader r(value, "DailyCapStanding");
  r.f64("cap_usd", out.cap_usd);
  r.f64("spent_usd", out.spent_usd);
  r.time("resets_at", out.resets_at);
  // A standing without this member reads as not reached, even if `spent_usd` is above `cap_usd`;
  // the two figures are not compared here.
  r.boolean_or("reached", out.reached, false);
  return r.finish();
}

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
  write_member(out, "spend_day", menu.spend_day);
  write_member(out, "daily_cap", menu.daily_cap);
  write_member(out, "requests_today", menu.requests_today);
  out.json().end_object();
}

ReadStatus read_value(const nlohmann::json& value, MenuViewModel& out) {
  MemberReader r(value, "MenuViewModel");
  r.value("status", out.status);
  r.optional_string("account_email", out.account_email);
  r.f64("spend_today_usd", out.spend_today_usd);
  r.f64("savings_today_usd", out.savings_today_usd);
  r.value("tools", out.tools);
  // None means there is no route to show; one that is present is read by its own type's reader.
  r.optional_value("last_route", out.last_route);
  r.unsigned_int("unread_notifications", out.unread_notifications);
  r.time("built_at", out.built_at);
  r.boolean_or("paused", out.paused, false);
  r.optional_string("spend_day", out.spend_day);
  // The cap as a whole may be none, but once it is there its amounts and reset time are required.
  r.optional_value("daily_cap", out.daily_cap);
  // An optional count keeps "not said" apart from zero requests today.
  r.optional_unsigned("requests_today", out.requests_today);
  return r.finish();
}

}  // namespace vorn::ipc
