/*
 * Finds the tier in force for a tool and words the title of its submenu from the daemon's list.
 */
#include "desktop/tray/tier_choices.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "manifest/settings.hpp"

namespace vorn::desktop::tray {

std::string_view stored_tier(const ipc::Settings& settings, std::string_view tool) {
  const std::optional<std::string_view> tier = settings.tier_for(tool);
  return tier ? *tier : manifest::kTierIds.front();
}

const ipc::TierInfo* find_tier(const std::vector<ipc::TierInfo>& tiers, std::string_view id) {
  const auto found = std::ranges::find(tiers, id, &ipc::TierInfo::id);
  // Points into `tiers`, so it holds only while that vector is unchanged.
  return found == tiers.end() ? nullptr : &*found;
}

std::string tier_submenu_title(const std::vector<ipc::TierInfo>& tiers, std::string_view stored) {
  const ipc::TierInfo* tier = find_tier(tiers, stored);
  // An unread list ends here too; a tier labelled "Fast" gives "    Tier · Fast ▾".
  if (tier == nullptr || tier->label.empty()) return "    Tier ▾";
  return fmt::format("    Tier · {} ▾", tier->label);
}

}  // namespace vorn::desktop::tray
