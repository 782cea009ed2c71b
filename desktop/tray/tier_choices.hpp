#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ipc/settings_records.hpp"
#include "ipc/status_records.hpp"

namespace vorn::desktop::tray {

// The tier submenu under a routed tool offers the tiers the daemon lists
// (GET /api/tiers), in its order and by its labels, each entry carrying the
// tier's id; then "Pinned…", which a pinned model has no setting in the
// daemon for, so it is shown but cannot be chosen.
inline constexpr std::string_view kPinnedChoiceId = "pinned";
inline constexpr std::string_view kPinnedChoiceLabel = "Pinned…";

// The tier a tool's requests get: its own tier, else the default tier, else
// the one a request names when nothing is chosen (every tool Vorn wires
// names vorn-auto).
std::string_view stored_tier(const ipc::Settings& settings, std::string_view tool);

// The daemon's tier of that id; null when its list does not hold it (or has
// not been read).
const ipc::TierInfo* find_tier(const std::vector<ipc::TierInfo>& tiers, std::string_view id);

// The submenu's title: the stored tier by the daemon's label, or no name
// where its list does not give one (a tier's id is no word for the user).
std::string tier_submenu_title(const std::vector<ipc::TierInfo>& tiers, std::string_view stored);

}  // namespace vorn::desktop::tray
