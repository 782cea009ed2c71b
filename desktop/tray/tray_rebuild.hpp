#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/tray/menu_state.hpp"
#include "desktop/tray/tray_indicator.hpp"

namespace vorn::desktop::tray {

// Offline while the daemon is reconnected, Stopped once the desktop has
// stopped starting it.
enum class TrayMode : std::uint8_t { Full = 0, Offline = 1, Stopped = 2 };

// SipHash-1-3 (zero keys) of the mode byte, then the key-sorted compact JSON
// of the members the menu depends on (not `built_at`, `paused` or the
// daemon's uptime) and 0xFF, or 0x00 alone without a snapshot. With
// `settings`, the JSON has the tiers they choose too, as member "tiers";
// with `tiers`, the daemon's tier ids and labels, as member "tier_labels".
std::uint64_t menu_fingerprint(TrayMode mode, const ipc::MenuViewModel* snapshot,
                               const ipc::Settings* settings = nullptr,
                               const std::vector<ipc::TierInfo>* tiers = nullptr);

// Brings the tray icon's menu in line with the last fetch. Main thread only.
class TrayRebuild {
 public:
  // Menus handed to the indicator are kept a while, so a click on a menu
  // that is being replaced still finds its handler.
  static constexpr std::size_t kKeptMenus = 6;

  // `indicator` is null while no tray icon exists. `last` is the fingerprint
  // of the menu set last; it changes only when a new menu was set.
  std::expected<void, std::string> rebuild(TrayIndicator* indicator, const MenuState& state,
                                           std::optional<std::uint64_t>& last, bool online);

  std::size_t kept() const { return kept_.size(); }

 private:
  std::deque<std::shared_ptr<TrayMenu>> kept_;
};

}  // namespace vorn::desktop::tray
