/*
 * Turns the activity, spend and history records into JSON objects and back. Each writer opens an
 * object, writes its members in a fixed order and closes it; larger records reach the smaller ones
 * through write_member, so an ActivityDetail holds an entry, which holds a summary. Each reader
 * hands the members to a MemberReader made with the record's name, and the outcome comes from
 * finish() alone. A writer and its reader share their member names as plain strings, so a renamed
 * member must change in both.
 */
#include "ipc/activity_records.hpp"

namespace vorn::ipc {

// An empty `tool_id` still gets its member while an empty `tool_name` gets none, so an entry of no
// tool shows the first and lacks the second.
void write_record(RecordWriter& out, const ActivityEntrySummary& summary) {
  out.json().begin_object();
  write_member(out, "id", summary.id);
  write_member(out, "tool_id", summary.tool_id);
  if (summary.tool_name) write_member(out, "tool_name", *summary.tool_name);
  write_member(out, "model_used", summary.model_used);
  write_member(out, "tier_used", summary.tier_used);
  write_member(out, "cost_usd", summary.cost_usd);
  write_member(out, "latency_ms", summary.latency_ms);
  write_member(out, "ts", summary.ts);
  out.json().end_object();
}

// The summary is nested under its own member, not merged into this object. `error_message` is
// written for every entry, while the last three members appear only when they hold a value.
void write_record(RecordWriter& out, const ActivityEntry& entry) {
  out.json().begin_object();
  write_member(out, "summary", entry.summary);
  write_member(out, "tokens_in", entry.tokens_in);
  write_member(out, "tokens_out", entry.tokens_out);
  write_member(out, "status_code", entry.status_code);
  write_member(out, "error_message", entry.error_message);
  // The two model members are tested separately, so this function does not enforce that they come
  // as a pair; whoever fills the entry does.
  if (entry.requested_model) write_member(out, "requested_model", *entry.requested_model);
  if (entry.sent_model) write_member(out, "sent_model", *entry.sent_model);
  // The optional itself is passed on here, and since it holds a value inside this check it comes
  // out as text, not as null.
  if (entry.usage_note) write_member(out, "usage_note", entry.usage_note);
  out.json().end_object();
}

// Unlike the entry inside it, this record leaves nothing out: an empty category, confidence,
// rationale or baseline still has its member, so the set of names is the same for every detail.
void write_record(RecordWriter& out, const ActivityDetail& detail) {
  out.json().begin_object();
  write_member(out, "entry", detail.entry);
  write_member(out, "classifier_category", detail.classifier_category);
  write_member(out, "classifier_confidence", detail.classifier_confidence);
  write_member(out, "engines_applied", detail.engines_applied);
  write_member(out, "candidates_considered", detail.candidates_considered);
  write_member(out, "rationale", detail.rationale);
  write_member(out, "cost_vs_flagship_usd", detail.cost_vs_flagship_usd);
  write_member(out, "baseline_flagship_model", detail.baseline_flagship_model);
  out.json().end_object();
}

void write_record(RecordWriter& out, const TierSlice& slice) {
  out.json().begin_object();
  write_member(out, "tier", slice.tier);
  write_member(out, "count", slice.count);
  write_member(out, "spend_usd", slice.spend_usd);
  write_member(out, "fraction", slice.fraction);
  out.json().end_object();
}

// Both optional members are written whether or not they are set, so a row for requests of no known
// tool has null for its name, where an ActivityEntrySummary would drop the member.
void write_record(RecordWriter& out, const ToolSpend& tool) {
  out.json().begin_object();
  write_member(out, "tool_id", tool.tool_id);
  write_member(out, "tool_name", tool.tool_name);
  write_member(out, "today_count", tool.today_count);
  write_member(out, "today_usd", tool.today_usd);
  write_member(out, "month_count", tool.month_count);
  write_member(out, "month_usd", tool.month_usd);
  out.json().end_object();
}

// `day` and `month` tell which local dates the figures belong to. The slices and the tool rows go
// out in the order the vectors have; whoever fills them does the sorting.
void write_record(RecordWriter& out, const SpendSummary& spend) {
  out.json().begin_object();
  write_member(out, "today_usd", spend.today_usd);
  write_member(out, "month_usd", spend.month_usd);
  write_member(out, "today_count", spend.today_count);
  write_member(out, "month_count", spend.month_count);
  write_member(out, "savings_today_usd", spend.savings_today_usd);
  write_member(out, "savings_month_usd", spend.savings_month_usd);
  write_member(out, "by_tier_today", spend.by_tier_today);
  write_member(out, "day", spend.day);
  write_member(out, "month", spend.month);
  write_member(out, "by_tool", spend.by_tool);
  out.json().end_object();
}

void write_record(RecordWriter& out, const SpendDay& day) {
  out.json().begin_object();
  write_member(out, "day", day.day);
  write_member(out, "count", day.count);
  write_member(out, "spend_usd", day.spend_usd);
  write_member(out, "savings_usd", day.savings_usd);
  write_member(out, "by_tier", day.by_tier);
  out.json().end_object();
}

// The count is wrapped in an object, not sent as a bare number, so it is read by member name like
// the other records.
void write_record(RecordWriter& out, const HistoryDeleted& deleted) {
  out.json().begin_object();
  write_member(out, "deleted", deleted.deleted);
  out.json().end_object();
}

// The order of the reads need not match the order of writing, since members are looked up by name:
// `tool_name` is read third here and written third only when present.
ReadStatus read_value(const nlohmann::json& value, ActivityEntrySummary& out) {
  MemberReader r(value, "ActivityEntrySummary");
  r.string("id", out.id);
  r.optional_string("tool_id", out.tool_id);
  // The writer leaves this member out when it is empty, so its absence must read as none and not
  // as an error.
  r.optional_string("tool_name", out.tool_name);
  r.string("model_used", out.model_used);
  r.string("tier_used", out.tier_used);
  r.f64("cost_usd", out.cost_usd);
  r.unsigned_int("latency_ms", out.latency_ms);
  r.time("ts", out.ts);
  return r.finish();
}

// A failure inside the nested summary counts as a failure of the entry. The optional reads match
// the members the writer may omit, or may write without a value.
ReadStatus read_value(const nlohmann::json& value, ActivityEntry& out) {
  MemberReader r(value, "ActivityEntry");
  r.value("summary", out.summary);
  r.unsigned_int("tokens_in", out.tokens_in);
  r.unsigned_int("tokens_out", out.tokens_out);
  r.unsigned_int("status_code", out.status_code);
  r.optional_string("error_message", out.error_message);
  r.optional_string("requested_model", out.requested_model);
  r.optional_string("sent_model", out.sent_model);
  r.optional_string("usage_note", out.usage_note);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, ActivityDetail& out) {
  MemberReader r(value, "ActivityDetail");
  r.value("entry", out.entry);
  r.optional_string("classifier_category", out.classifier_category);
  // A separate optional read keeps "no confidence" apart from a confidence of 0.0.
  r.optional_f64("classifier_confidence", out.classifier_confidence);
  r.value("engines_applied", out.engines_applied);
  r.value("candidates_considered", out.candidates_considered);
  r.optional_string("rationale", out.rationale);
  r.f64("cost_vs_flagship_usd", out.cost_vs_flagship_usd);
  r.optional_string("baseline_flagship_model", out.baseline_flagship_model);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, TierSlice& out) {
  MemberReader r(value, "TierSlice");
  r.string("tier", out.tier);
  r.unsigned_int("count", out.count);
  r.f64("spend_usd", out.spend_usd);
  r.f64("fraction", out.fraction);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, ToolSpend& out) {
  MemberReader r(value, "ToolSpend");
  r.optional_string("tool_id", out.tool_id);
  r.optional_string("tool_name", out.tool_name);
  r.unsigned_int("today_count", out.today_count);
  r.f64("today_usd", out.today_usd);
  r.unsigned_int("month_count", out.month_count);
  r.f64("month_usd", out.month_usd);
  return r.finish();
}

// The figures are required, while the members that say more about them are read leniently, so an
// answer from a daemon that lacks `day`, `month` or `by_tool` is still accepted.
ReadStatus read_value(const nlohmann::json& value, SpendSummary& out) {
  MemberReader r(value, "SpendSummary");
  r.f64("today_usd", out.today_usd);
  r.f64("month_usd", out.month_usd);
  r.unsigned_int("today_count", out.today_count);
  r.unsigned_int("month_count", out.month_count);
  r.f64("savings_today_usd", out.savings_today_usd);
  r.f64("savings_month_usd", out.savings_month_usd);
  r.value("by_tier_today", out.by_tier_today);
  r.optional_string("day", out.day);
  r.optional_string("month", out.month);
  // A missing list becomes an empty one, so a caller cannot tell "not said" from "no tool had
  // requests"; `by_tier_today` above has no such allowance.
  r.list_or_empty("by_tool", out.by_tool);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, SpendDay& out) {
  MemberReader r(value, "SpendDay");
  // The day stays text as received; its "2025-03-09" form is not checked here.
  r.string("day", out.day);
  r.unsigned_int("count", out.count);
  r.f64("spend_usd", out.spend_usd);
  r.f64("savings_usd", out.savings_usd);
  r.value("by_tier", out.by_tier);
  return r.finish();
}

ReadStatus read_value(const nlohmann::json& value, HistoryDeleted& out) {
  MemberReader r(value, "HistoryDeleted");
  r.unsigned_int("deleted", out.deleted);
  return r.finish();
}

}  // namespace vorn::ipc
