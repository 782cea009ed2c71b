/*
 * Turns records into bound SQL parameters and rows back into records, purely by position. The
 * column lists in the header fix that order; parameters count from 1 but columns from 0, so `?4`
 * is read back as column 3. Entries are inserted here in one call, while totals and notifications
 * are only bound and the caller runs the statement. Reading needs a statement whose last step gave
 * a row.
 */
#include "daemon/history/history_rows.hpp"

#include <chrono>
#include <cstdint>
#include <limits>

namespace vorn::daemon::history {
namespace {

core::LocalDay day_at(std::int64_t number) { return core::LocalDay{std::chrono::days{number}}; }

core::UtcTime time_at(std::int64_t ns) { return core::UtcTime{std::chrono::nanoseconds{ns}}; }

// A stored number read back into a narrower field, clamped to its range
// (an edited file must not wrap around).
template <class T>
T narrow(std::int64_t value) {
  // Must come before the unsigned cast, which would turn -5 into a huge number and so into the
  // maximum instead of 0.
  if (value < 0) return 0;
  // For a 16-bit field, 70000 becomes 65535.
  if (static_cast<std::uint64_t>(value) > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

ipc::NotificationKind kind_named(std::string_view name) {
  // Relies on the kinds being numbered without gaps from 0, with Error last; a kind placed after
  // it would be read back as Info.
  for (int k = 0; k <= static_cast<int>(ipc::NotificationKind::Error); ++k) {
    const auto kind = static_cast<ipc::NotificationKind>(k);
    if (ipc::notification_kind_name(kind) == name) return kind;
  }
  return ipc::NotificationKind::Info;
}

}  // namespace

std::int64_t day_number(core::LocalDay day) { return day.time_since_epoch().count(); }

SqlStatus write_entry(Statement& insert, const StoredEntry& entry) {
  const ActivityRecord& r = *entry.record;
  return insert.run_with(r.id, static_cast<std::int64_t>(r.ts.time_since_epoch().count()), day_number(entry.day),
                     r.tool_id, r.model_used, r.tier_used, r.cost_usd, r.latency_ms, r.tokens_in, r.tokens_out,
                     r.status_code, r.error_message, r.usage_note, r.requested_model, r.sent_model);
}

ActivityRecord read_entry(const Statement& row) {
  ActivityRecord r;
  // Column 2, the local day, is skipped: it serves the queries and has no field in the record.
  r.id = row.text(0);
  r.ts = time_at(row.int64(1));
  r.tool_id = row.optional_text(3);
  r.model_used = row.text(4);
  r.tier_used = row.text(5);
  r.cost_usd = row.real(6);
  r.latency_ms = narrow<std::uint32_t>(row.int64(7));
  r.tokens_in = narrow<std::uint32_t>(row.int64(8));
  r.tokens_out = narrow<std::uint32_t>(row.int64(9));
  r.status_code = narrow<std::uint16_t>(row.int64(10));
  r.error_message = row.optional_text(11);
  r.usage_note = row.optional_text(12);
  r.requested_model = row.optional_text(13);
  r.sent_model = row.optional_text(14);
  return r;
}

SqlStatus bind_total(Statement& upsert, const DayTotal& t) {
  return upsert.bind(day_number(t.day), t.tier, t.tool_id, static_cast<std::int64_t>(t.requests), t.cost_nusd,
                     t.savings_nusd);
}

DayTotal read_total(const Statement& row) {
  // For a 64-bit count only the lower clamp can act; the money columns keep their sign.
  return DayTotal{day_at(row.int64(0)), row.text(1), row.text(2), narrow<std::uint64_t>(row.int64(3)),
                  row.int64(4), row.int64(5)};
}

SqlStatus bind_notification(Statement& insert, const ipc::NotificationEntry& e) {
  // `seq` is not bound, so SQLite numbers the row itself, one above the highest present.
  return insert.bind(e.id, ipc::notification_kind_name(e.kind), e.title, e.body,
                     static_cast<std::int64_t>(e.created_at.time_since_epoch().count()), e.read ? 1 : 0,
                     e.deep_link);
}

ipc::NotificationEntry read_notification(const Statement& row) {
  ipc::NotificationEntry e;
  e.id = row.text(0);
  e.kind = kind_named(row.text(1));
  e.title = row.text(2);
  e.body = row.text(3);
  e.created_at = time_at(row.int64(4));
  e.read = row.int64(5) != 0;
  e.deep_link = row.optional_text(6);
  return e;
}

}  // namespace vorn::daemon::history
