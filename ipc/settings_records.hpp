#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "ipc/record_reader.hpp"
#include "ipc/record_writer.hpp"
#include "manifest/settings.hpp"

namespace vorn::ipc {

// The stored settings, as GET, PATCH and DELETE /api/settings answer them:
// the manifest's own record, members in its order.
using manifest::Settings;

// A change to the stored settings, the body of PATCH /api/settings: what is
// left out stays as it is. In the two maps, only the tools named change; a
// tool's tier given as null drops its override.
struct SettingsChange {
  // Given as null: no cap.
  std::optional<std::optional<double>> cost_cap_daily_usd;
  // Given as null: no default tier.
  std::optional<std::optional<std::string>> default_tier;
  std::map<std::string, std::optional<std::string>, std::less<>> tool_tier_overrides;
  std::map<std::string, bool, std::less<>> tool_data_share;
  std::optional<bool> telemetry_enabled;
  std::optional<std::string> update_channel;

  bool operator==(const SettingsChange&) const = default;
};

void write_record(RecordWriter& out, const Settings& settings);
// Only the members the change names.
void write_record(RecordWriter& out, const SettingsChange& change);

}  // namespace vorn::ipc
