/*
 * Writes captured log lines, and a tail made of them, as JSON and reads them back; every member is
 * required.
 */
#include "ipc/log_records.hpp"

namespace vorn::ipc {

void write_record(RecordWriter& out, const LogLine& line) {
  out.json().begin_object();
  write_member(out, "ts", line.ts);
  write_member(out, "level", line.level);
  write_member(out, "message", line.message);
  out.json().end_object();
}

void write_record(RecordWriter& out, const LogTail& tail) {
  out.json().begin_object();
  // The lines go out in vector order, so the oldest-first rule is the filler's to keep.
  write_member(out, "lines", tail.lines);
  write_member(out, "truncated", tail.truncated);
  out.json().end_object();
}

ReadStatus read_value(const nlohmann::json& value, LogLine& out) {
  MemberReader r(value, "LogLine");
  // The time stays text and is not parsed, so its offset and milliseconds survive unchanged.
  r.string("ts", out.ts);
  r.string("level", out.level);
  r.string("message", out.message);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, LogTail& out) {
  MemberReader r(value, "LogTail");
  r.value("lines", out.lines);
  r.boolean("truncated", out.truncated);
  return r.finish();
}

}  // namespace vorn::ipc
