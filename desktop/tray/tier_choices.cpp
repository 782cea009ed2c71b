#include "desktop/tray/tier_choices.hpp"

#include <algorithm>

namespace vorn::desktop::tray {

const TierChoice* tier_choice(std::string_view id) {
  const auto found = std::ranges::find(kTierChoices, id, &TierChoice::id);
  return found == kTierChoices.end() ? nullptr : &*found;
}

const TierChoice& stored_tier_choice(const ipc::Settings& settings, std::string_view tool) {
  const std::optional<std::string_view> tier = settings.tier_for(tool);
  if (tier) {
    const auto found = std::ranges::find(kTierChoices, tier, &TierChoice::tier);
    if (found != kTierChoices.end()) return *found;
  }
  return kTierChoices[0];
}

}  // namespace vorn::desktop::tray
