#include "desktop/tray/tray_rebuild.hpp"

#include <nlohmann/json.hpp>

#include "core/siphash.hpp"
#include "desktop/tray/tray_menu_layout.hpp"

namespace vorn::desktop::tray {
namespace {

// The members that change what the menu shows, key-sorted (nlohmann::json
// keeps object members in key order); empty when it cannot be written. The
// daemon's uptime is left out with `built_at` and `paused`: it changes every
// second, so it would replace the menu at every fetch, under an open menu.
// `spend_day` names the day of the spend, which the menu does not show; of
// the daily cap, the menu shows only whether it holds.
std::string fingerprint_text(const ipc::MenuViewModel& snapshot, const ipc::Settings* settings,
                             const std::vector<ipc::TierInfo>* tiers) {
  try {
    nlohmann::json whole = nlohmann::json::parse(ipc::to_json(snapshot));
    whole.erase("built_at");
    whole.erase("paused");
    whole.erase("spend_day");
    whole.erase("daily_cap");
    if (snapshot.daily_cap && snapshot.daily_cap->reached) whole["daily_cap_reached"] = true;
    whole["status"].erase("uptime_secs");
    if (settings != nullptr) {
      const auto& fallback = settings->default_tier;
      whole["tiers"] = {{"default_tier", fallback ? nlohmann::json(*fallback) : nlohmann::json(nullptr)},
                        {"tool_tier_overrides", settings->tool_tier_overrides}};
    }
    if (tiers != nullptr) {
      nlohmann::json& labels = whole["tier_labels"] = nlohmann::json::array();
      for (const ipc::TierInfo& tier : *tiers) labels.push_back({tier.id, tier.label});
    }
    return whole.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

}  // namespace

std::uint64_t menu_fingerprint(TrayMode mode, const ipc::MenuViewModel* snapshot, const ipc::Settings* settings,
                               const std::vector<ipc::TierInfo>* tiers) {
  std::string bytes(1, static_cast<char>(mode));
  if (snapshot != nullptr) {
    bytes += fingerprint_text(*snapshot, settings, tiers);
    bytes.push_back(static_cast<char>(0xFF));
  } else {
    bytes.push_back('\0');
  }
  return core::siphash13(bytes);
}

std::expected<void, std::string> TrayRebuild::rebuild(TrayIndicator* indicator, const MenuState& state,
                                                      std::optional<std::uint64_t>& last, bool online) {
  if (indicator == nullptr) return {};
  const ipc::MenuViewModel* snapshot = state.latest ? &*state.latest : nullptr;
  if (snapshot == nullptr && !state.refreshed_once) return {};
  const TrayMode mode = snapshot != nullptr && online ? TrayMode::Full
                        : state.service_stopped      ? TrayMode::Stopped
                                                     : TrayMode::Offline;

  // Only the full menu shows the tiers.
  const bool full = mode == TrayMode::Full;
  const std::uint64_t fingerprint = menu_fingerprint(mode, snapshot, full ? &state.settings : nullptr,
                                                     full ? &state.tiers : nullptr);
  if (last == fingerprint) return {};

  const MenuTree tree = full ? build_tray_menu(*snapshot, state.settings, state.tiers)
                                               : build_offline_menu(snapshot, mode == TrayMode::Stopped);
  auto menu = indicator->build(tree);
  if (!menu) return std::unexpected(menu.error());
  if (auto set = indicator->set_menu(*menu); !set) return set;

  kept_.push_back(std::move(*menu));
  while (kept_.size() > kKeptMenus) kept_.pop_front();
  last = fingerprint;
  return {};
}

}  // namespace vorn::desktop::tray
