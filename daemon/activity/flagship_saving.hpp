#pragma once

#include "daemon/activity/activity_record.hpp"

namespace vorn::daemon {

// The model the savings are measured against.
inline constexpr char kFlagshipModel[] = "claude-opus-4-6";

// What the answer would have cost on the flagship model (by its output
// price) minus what it cost, never below 0; 0 when not a number.
double flagship_saving_usd(const ActivityRecord& record);

}  // namespace vorn::daemon
