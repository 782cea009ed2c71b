#pragma once

#include "daemon/activity/activity_record.hpp"
#include "ipc/activity_records.hpp"

namespace vorn::daemon {

using ipc::ActivityDetail;
using ipc::ActivityEntry;
using ipc::ActivityEntrySummary;
using ipc::TierSlice;

// The control API's views of an activity record. The entry names the model
// the request asked for and the one sent only when the two differ.
ActivityEntrySummary activity_summary_from_record(const ActivityRecord& record);
ActivityEntry activity_entry_from_record(const ActivityRecord& record);

// The log keeps no classifier output, engines or candidates, so those stay
// empty; the savings are measured against the flagship's output price.
ActivityDetail activity_detail_from_record(const ActivityRecord& record);

}  // namespace vorn::daemon
