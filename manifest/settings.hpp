#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::manifest {

// The update feeds a desktop may read, the first the default.
inline constexpr std::array<std::string_view, 2> kUpdateChannels = {"stable", "beta"};

// Vorn's tiers: what a setting may choose, and the model names of a request
// that a choice replaces.
inline constexpr std::array<std::string_view, 4> kTierIds = {"vorn-auto", "vorn-fast", "vorn-standard",
                                                             "vorn-reasoning"};

bool is_tier_id(std::string_view text);

// The user's choices, kept in manifest.json beside the install receipts. A
// manifest written before a choice existed reads it as its default here.
struct Settings {
  // Daily spend cap in US dollars; none: no cap.
  std::optional<double> cost_cap_daily_usd;
  // The Vorn tier sent for a Vorn tier name when the tool has no override of
  // its own; none: a request keeps the tier it names.
  std::optional<std::string> default_tier;
  // Tool id to Vorn tier id.
  std::map<std::string, std::string, std::less<>> tool_tier_overrides;
  // Tool id to whether Vorn's service may keep that tool's prompts and
  // answers; a tool not listed shares.
  std::map<std::string, bool, std::less<>> tool_data_share;
  // Only kept: nothing is ever sent, whatever it says.
  bool telemetry_enabled = false;
  // The feed the desktop's updater reads, one of kUpdateChannels.
  std::string update_channel{kUpdateChannels[0]};

  // The tier a request of `tool` that names a Vorn tier is given instead:
  // the tool's override, else the default tier; none: leave it.
  std::optional<std::string_view> tier_for(std::string_view tool) const;
  // False only for a tool whose sharing was turned off.
  bool shares_data(std::string_view tool) const;

  bool operator==(const Settings&) const = default;
};

}  // namespace vorn::manifest
