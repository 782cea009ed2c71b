/*
 * Turns notification records into JSON and back. The writers put members out in a fixed order, and
 * the readers collect them by name through MemberReader, whose finish() gives the first failure or
 * success. A kind travels as its name, and both directions use the one name table, so a written
 * kind reads back as the same value.
 */
#include "ipc/notification_records.hpp"

#include <array>

namespace vorn::ipc {
namespace {

// In the order of NotificationKind.
constexpr std::array<std::string_view, 6> kNotificationKindNames = {
    "drift_detected", "budget_warning", "update_available", "savings_milestone", "info", "error"};

}  // namespace

// The kind's number is the row: SavingsMilestone is 3 and gives "savings_milestone". A number past
// the last row makes at() throw std::out_of_range.
std::string_view notification_kind_name(NotificationKind kind) {
  return kNotificationKindNames.at(static_cast<std::size_t>(kind));
}

void write_record(RecordWriter& out, NotificationKind kind) { out.json().string(notification_kind_name(kind)); }

void write_record(RecordWriter& out, const NotificationEntry& entry) {
  out.json().begin_object();
  write_member(out, "id", entry.id);
  write_member(out, "kind", entry.kind);
  write_member(out, "title", entry.title);
  write_member(out, "body", entry.body);
  write_member(out, "created_at", entry.created_at);
  write_member(out, "read", entry.read);
  // Without a link the member is still written, as null.
  write_member(out, "deep_link", entry.deep_link);
  out.json().end_object();
}

void write_record(RecordWriter& out, const AckAllResult& result) {
  out.json().begin_object();
  write_member(out, "acknowledged", result.acknowledged);
  out.json().end_object();
}

ReadStatus read_value(const nlohmann::json& value, NotificationKind& out) {
  // The index of the matching row becomes the value, so the rows must keep the enumerators' order.
  return read_enum(value, out, kNotificationKindNames);
}

ReadStatus read_value(const nlohmann::json& value, NotificationEntry& out) {
  MemberReader r(value, "NotificationEntry");
  r.string("id", out.id);
  r.value("kind", out.kind);
  r.string("title", out.title);
  r.string("body", out.body);
  r.time("created_at", out.created_at);
  r.boolean("read", out.read);
  r.optional_string("deep_link", out.deep_link);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, AckAllResult& out) {
  MemberReader r(value, "AckAllResult");
  r.unsigned_int("acknowledged", out.acknowledged);
  return r.finish();
}

}  // namespace vorn::ipc
