/*
 * Writes notification entries and the acknowledge-all result as JSON objects. The kind has an
 * overload of its own that writes the bare name from notification_kind_name, so clients see a
 * string there and not the enum's number.
 */
#include "daemon/api/notification_records.hpp"

namespace vorn::daemon::api {

void write_record(RecordWriter& out, NotificationKind kind) { out.json().string(notification_kind_name(kind)); }

void write_record(RecordWriter& out, const NotificationEntry& entry) {
  out.json().begin_object();
  write_member(out, "id", entry.id);
  write_member(out, "kind", entry.kind);
  write_member(out, "title", entry.title);
  write_member(out, "body", entry.body);
  write_member(out, "created_at", entry.created_at);
  write_member(out, "read", entry.read);
  write_member(out, "deep_link", entry.deep_link);
  out.json().end_object();
}

void write_record(RecordWriter& out, const AckAllResult& result) {
  out.json().begin_object();
  write_member(out, "acknowledged", result.acknowledged);
  out.json().end_object();
}

}  // namespace vorn::daemon::api
