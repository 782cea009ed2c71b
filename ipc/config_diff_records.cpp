/*
 * Writes a config diff as nested JSON, a tool holding files, files holding hunks and hunks holding
 * marked lines, and reads it back. Each level has its own writer and reader, and the level above
 * reaches them through its list member. No member is optional in either direction, so a reader
 * expects everything its writer puts out.
 */
#include "ipc/config_diff_records.hpp"

namespace vorn::ipc {

void write_record(RecordWriter& out, const ConfigDiffHunk& hunk) {
  out.json().begin_object();
  write_member(out, "old_start", hunk.old_start);
  write_member(out, "old_lines", hunk.old_lines);
  write_member(out, "new_start", hunk.new_start);
  write_member(out, "new_lines", hunk.new_lines);
  // Each line keeps its leading mark, so a removed "a" travels as "-a" and an unchanged empty line
  // as a single space.
  write_member(out, "lines", hunk.lines);
  out.json().end_object();
}

void write_record(RecordWriter& out, const ConfigFileDiff& file) {
  out.json().begin_object();
  write_member(out, "path", file.path);
  write_member(out, "created", file.created);
  // Needed beside the hunks: a file going from "crlf" to "lf" with the same text has an empty
  // `hunks`, and only these members show the change.
  write_member(out, "line_breaks_before", file.line_breaks_before);
  write_member(out, "line_breaks_after", file.line_breaks_after);
  write_member(out, "final_line_break_before", file.final_line_break_before);
  write_member(out, "final_line_break_after", file.final_line_break_after);
  write_member(out, "hunks", file.hunks);
  out.json().end_object();
}

void write_record(RecordWriter& out, const ConfigDiff& diff) {
  out.json().begin_object();
  write_member(out, "tool", diff.tool);
  write_member(out, "files", diff.files);
  out.json().end_object();
}

ReadStatus read_value(const nlohmann::json& value, ConfigDiffHunk& out) {
  MemberReader r(value, "ConfigDiffHunk");
  r.unsigned_int("old_start", out.old_start);
  r.unsigned_int("old_lines", out.old_lines);
  r.unsigned_int("new_start", out.new_start);
  r.unsigned_int("new_lines", out.new_lines);
  r.value("lines", out.lines);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, ConfigFileDiff& out) {
  MemberReader r(value, "ConfigFileDiff");
  // The path has a type of its own, so it goes through the generic read and not through string().
  r.value("path", out.path);
  r.boolean("created", out.created);
  // Taken as plain text; a word other than the four known ones is not refused here.
  r.string("line_breaks_before", out.line_breaks_before);
  r.string("line_breaks_after", out.line_breaks_after);
  r.boolean("final_line_break_before", out.final_line_break_before);
  r.boolean("final_line_break_after", out.final_line_break_after);
  r.value("hunks", out.hunks);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, ConfigDiff& out) {
  MemberReader r(value, "ConfigDiff");
  r.string("tool", out.tool);
  r.value("files", out.files);
  return r.finish();
}

}  // namespace vorn::ipc
