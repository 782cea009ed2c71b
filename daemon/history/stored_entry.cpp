/*
 * Tells failed records from good ones and tests a record against a page's filter.
 */
#include "daemon/history/stored_entry.hpp"

namespace vorn::daemon::history {

bool is_error(const ActivityRecord& record) {
  return record.status_code < 200 || record.status_code > 299 || record.error_message.has_value();
}

bool ActivityFilter::admits(const ActivityRecord& record, core::LocalDay day_of_record) const {
  // The given id is itself left out.
  if (before && !(record.id < *before)) return false;
  if (errors_only && !is_error(record)) return false;
  return !day || *day == day_of_record;
}

}  // namespace vorn::daemon::history
