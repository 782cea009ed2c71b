/*
 * Builds the views of a record in layers: the summary starts the entry, and the entry sits inside
 * the detail, so a change to an inner view shows in the outer ones.
 */
#include "daemon/activity/activity_entry.hpp"

#include <fmt/format.h>

#include "daemon/activity/flagship_saving.hpp"

namespace vorn::daemon {

ActivityEntrySummary activity_summary_from_record(const ActivityRecord& r) {
  // Values are matched to fields by position, so their order must follow the struct's declaration.
  return ActivityEntrySummary{r.id, r.tool_id, r.model_used, r.tier_used, r.cost_usd, r.latency_ms, r.ts};
}

ActivityEntry activity_entry_from_record(const ActivityRecord& r) {
  ActivityEntry entry{activity_summary_from_record(r), r.tokens_in, r.tokens_out, r.status_code, r.error_message};
  // Both names must be present to be compared; a record with just one of them passes on neither.
  if (r.requested_model && r.sent_model && *r.requested_model != *r.sent_model) {
    entry.requested_model = r.requested_model;
    entry.sent_model = r.sent_model;
  }
  entry.usage_note = r.usage_note;
  return entry;
}

ActivityDetail activity_detail_from_record(const ActivityRecord& r) {
  ActivityDetail d;
  d.entry = activity_entry_from_record(r);
  d.rationale = fmt::format("Routed via {} bandit.", r.tier_used);
  d.cost_vs_flagship_usd = flagship_saving_usd(r);
  d.baseline_flagship_model = kFlagshipModel;
  return d;
}

}  // namespace vorn::daemon
