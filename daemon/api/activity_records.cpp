/*
 * Turns the activity and spend views into JSON objects, one write_record overload per type. Each
 * overload opens an object, writes its members in a fixed order and closes it, so every
 * begin_object needs its end_object before returning. The views nest rather than flatten: a detail
 * holds an entry, which holds a summary, so a detail's id is found at entry.summary.id. The quoted
 * keys are what clients read, so renaming a struct field need not change them, but renaming a key
 * changes the API.
 */
#include "daemon/api/activity_records.hpp"

namespace vorn::daemon::api {

void write_record(RecordWriter& out, const ActivityEntrySummary& summary) {
  out.json().begin_object();
  write_member(out, "id", summary.id);
  write_member(out, "tool_id", summary.tool_id);
  write_member(out, "model_used", summary.model_used);
  write_member(out, "tier_used", summary.tier_used);
  write_member(out, "cost_usd", summary.cost_usd);
  write_member(out, "latency_ms", summary.latency_ms);
  write_member(out, "ts", summary.ts);
  out.json().end_object();
}

void write_record(RecordWriter& out, const ActivityEntry& entry) {
  out.json().begin_object();
  write_member(out, "summary", entry.summary);
  write_member(out, "tokens_in", entry.tokens_in);
  write_member(out, "tokens_out", entry.tokens_out);
  write_member(out, "status_code", entry.status_code);
  write_member(out, "error_message", entry.error_message);
  out.json().end_object();
}

void write_record(RecordWriter& out, const ActivityDetail& detail) {
  out.json().begin_object();
  write_member(out, "entry", detail.entry);
  // The optional values and lists are passed on even when empty; how a none is shown is left to
  // write_member.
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
  // A share of the total rather than a percentage: a tier with 1 USD out of 4 is written as 0.25.
  write_member(out, "fraction", slice.fraction);
  out.json().end_object();
}

void write_record(RecordWriter& out, const SpendSummary& spend) {
  out.json().begin_object();
  write_member(out, "today_usd", spend.today_usd);
  write_member(out, "month_usd", spend.month_usd);
  write_member(out, "today_count", spend.today_count);
  write_member(out, "month_count", spend.month_count);
  write_member(out, "savings_today_usd", spend.savings_today_usd);
  write_member(out, "savings_month_usd", spend.savings_month_usd);
  write_member(out, "by_tier_today", spend.by_tier_today);
  out.json().end_object();
}

}  // namespace vorn::daemon::api
