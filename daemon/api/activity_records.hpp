#pragma once

#include <cstdint>
#include <vector>

#include "daemon/activity_entry.hpp"
#include "daemon/api/record_writer.hpp"

namespace vorn::daemon::api {

struct SpendSummary {
  double today_usd = 0.0;
  double month_usd = 0.0;
  std::uint64_t today_count = 0;
  std::uint64_t month_count = 0;
  double savings_today_usd = 0.0;
  double savings_month_usd = 0.0;
  std::vector<TierSlice> by_tier_today;
};

void write_record(RecordWriter& out, const ActivityEntrySummary& summary);
void write_record(RecordWriter& out, const ActivityEntry& entry);
void write_record(RecordWriter& out, const ActivityDetail& detail);
void write_record(RecordWriter& out, const TierSlice& slice);
void write_record(RecordWriter& out, const SpendSummary& spend);

}  // namespace vorn::daemon::api
