#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "ipc/settings_records.hpp"

namespace vorn::desktop::tray {

// One choice of the tier submenu under a routed tool: the id its entry
// carries, its label, and the Vorn tier a click stores as the tool's own
// (none: nothing the daemon keeps stands behind it).
struct TierChoice {
  std::string_view id;
  std::string_view label;
  std::optional<std::string_view> tier;
};

// The submenu's choices, in menu order. A pinned model has no setting in
// the daemon, so "Pinned…" is shown but cannot be chosen.
inline constexpr std::array<TierChoice, 5> kTierChoices{{
    {"auto", "Pathfinder", "vorn-auto"},
    {"quick", "Quick Track", "vorn-fast"},
    {"steady", "Steady Hand", "vorn-standard"},
    {"long", "Long Mind", "vorn-reasoning"},
    {"pinned", "Pinned…", std::nullopt},
}};

// The choice of that id, if any.
const TierChoice* tier_choice(std::string_view id);

// The choice a tool's requests get: its own tier, else the default tier,
// else Pathfinder (what a request names when nothing is chosen: every tool
// Vorn wires names vorn-auto).
const TierChoice& stored_tier_choice(const ipc::Settings& settings, std::string_view tool);

}  // namespace vorn::desktop::tray
