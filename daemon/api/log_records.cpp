/*
 * Writes log lines and log tails as JSON objects. Members appear in the order of the calls, and a
 * tail puts its lines beside a truncated flag.
 */
#include "daemon/api/log_records.hpp"

namespace vorn::daemon::api {

void write_record(RecordWriter& out, const LogLine& line) {
  out.json().begin_object();
  write_member(out, "ts", line.ts);
  write_member(out, "level", line.level);
  write_member(out, "message", line.message);
  out.json().end_object();
}

void write_record(RecordWriter& out, const LogTail& tail) {
  out.json().begin_object();
  write_member(out, "lines", tail.lines);
  write_member(out, "truncated", tail.truncated);
  out.json().end_object();
}

}  // namespace vorn::daemon::api
