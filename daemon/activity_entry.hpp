#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/time_format.hpp"
#include "daemon/activity_record.hpp"

namespace vorn::daemon {

// The control API's views of an activity record.
struct ActivityEntrySummary {
  std::string id;
  std::optional<std::string> tool_id;
  std::string model_used;
  std::string tier_used;
  double cost_usd = 0.0;
  std::uint32_t latency_ms = 0;
  core::UtcTime ts{};

  static ActivityEntrySummary from_record(const ActivityRecord& record);
};

struct ActivityEntry {
  ActivityEntrySummary summary;
  std::uint32_t tokens_in = 0;
  std::uint32_t tokens_out = 0;
  std::uint16_t status_code = 0;
  std::optional<std::string> error_message;

  static ActivityEntry from_record(const ActivityRecord& record);
};

// One row of the spend by tier.
struct TierSlice {
  std::string tier;
  std::uint64_t count = 0;
  double spend_usd = 0.0;
  double fraction = 0.0;
};

// What the answer would have cost on the flagship model (by its output
// price) minus what it cost, never below 0; 0 when not a number.
double flagship_saving_usd(const ActivityRecord& record);

struct ActivityDetail {
  ActivityEntry entry;
  std::optional<std::string> classifier_category;
  std::optional<double> classifier_confidence;
  std::vector<std::string> engines_applied;
  std::vector<std::string> candidates_considered;
  std::string rationale;
  double cost_vs_flagship_usd = 0.0;
  std::string baseline_flagship_model;

  // The log keeps no classifier output, engines or candidates, so those stay
  // empty; the savings are measured against the flagship's output price.
  static ActivityDetail from_record(const ActivityRecord& record);
};

}  // namespace vorn::daemon
