/*
 * Writes the settings in full, writes a change to them in part, and reads the full form back. The
 * full form names each member even when it has no value, whereas a change names only what it sets.
 */
#include "ipc/settings_records.hpp"

namespace vorn::ipc {

void write_record(RecordWriter& out, const Settings& settings) {
  out.json().begin_object();
  write_member(out, "cost_cap_daily_usd", settings.cost_cap_daily_usd);
  write_member(out, "default_tier", settings.default_tier);
  // The maps become nested objects with one member per tool; an empty map still gives {}, which
  // the reader needs because it requires the member.
  out.json().key("tool_tier_overrides").begin_object();
  for (const auto& [tool, tier] : settings.tool_tier_overrides) write_member(out, tool, tier);
  out.json().end_object();
  out.json().key("tool_data_share").begin_object();
  for (const auto& [tool, allow] : settings.tool_data_share) write_member(out, tool, allow);
  out.json().end_object();
  write_member(out, "telemetry_enabled", settings.telemetry_enabled);
  write_member(out, "update_channel", settings.update_channel);
  out.json().end_object();
}

void write_record(RecordWriter& out, const SettingsChange& change) {
  out.json().begin_object();
  // An unset member is left out, not written as null. A change that only turns telemetry on gives
  // {"telemetry_enabled":true}.
  if (change.cost_cap_daily_usd) write_member(out, "cost_cap_daily_usd", *change.cost_cap_daily_usd);
  if (change.default_tier) write_member(out, "default_tier", *change.default_tier);
  // An empty map is left out as well, so it reads as no change to the overrides.
  if (!change.tool_tier_overrides.empty()) {
    out.json().key("tool_tier_overrides").begin_object();
    for (const auto& [tool, tier] : change.tool_tier_overrides) write_member(out, tool, tier);
    out.json().end_object();
  }
  if (!change.tool_data_share.empty()) {
    out.json().key("tool_data_share").begin_object();
    for (const auto& [tool, allow] : change.tool_data_share) write_member(out, tool, allow);
    out.json().end_object();
  }
  // This tests whether a value is set, not the value itself, so false is still written.
  if (change.telemetry_enabled) write_member(out, "telemetry_enabled", *change.telemetry_enabled);
  if (change.update_channel) write_member(out, "update_channel", *change.update_channel);
  out.json().end_object();
}

ReadStatus read_value(const nlohmann::json& value, Settings& out) {
  MemberReader r(value, "Settings");
  r.optional_f64("cost_cap_daily_usd", out.cost_cap_daily_usd);
  r.optional_string("default_tier", out.default_tier);
  r.value("tool_tier_overrides", out.tool_tier_overrides);
  r.value("tool_data_share", out.tool_data_share);
  r.boolean("telemetry_enabled", out.telemetry_enabled);
  r.string("update_channel", out.update_channel);
  return r.finish();
}

}  // namespace vorn::ipc
