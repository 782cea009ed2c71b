/*
 * Looks up the tier and the data sharing of a tool in the stored choices, falling back to a
 * default.
 */
#include "manifest/settings.hpp"

#include <algorithm>

namespace vorn::manifest {

bool is_tier_id(std::string_view text) { return std::find(kTierIds.begin(), kTierIds.end(), text) != kTierIds.end(); }

std::optional<std::string_view> Settings::tier_for(std::string_view tool) const {
  // The view points into this Settings, so it must not outlive the entry it came from.
  if (const auto it = tool_tier_overrides.find(tool); it != tool_tier_overrides.end()) return it->second;
  if (default_tier) return *default_tier;
  return std::nullopt;
}

bool Settings::shares_data(std::string_view tool) const {
  const auto it = tool_data_share.find(tool);
  return it == tool_data_share.end() || it->second;
}

}  // namespace vorn::manifest
