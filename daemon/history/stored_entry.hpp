#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/local_day.hpp"
#include "daemon/activity/activity_record.hpp"

namespace vorn::daemon::history {

// An activity record as the history keeps it: with the local day it fell
// on, taken once when it was recorded. The record is the one the ring of the
// newest entries holds too.
struct StoredEntry {
  std::shared_ptr<const ActivityRecord> record;
  core::LocalDay day;
};

// An answer that failed: a status outside 2xx, or an error told.
bool is_error(const ActivityRecord& record);

// Which entries a page of the activity list holds.
struct ActivityFilter {
  std::optional<std::string> before;  // only entries older than this id
  bool errors_only = false;
  std::optional<core::LocalDay> day;  // only the entries of this local day

  bool admits(const ActivityRecord& record, core::LocalDay day_of_record) const;
};

}  // namespace vorn::daemon::history
