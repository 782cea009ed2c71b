#pragma once

#include <optional>
#include <vector>

#include "desktop/client/ipc_client.hpp"
#include "desktop/tray/refresh_signal.hpp"
#include "ipc/menu_records.hpp"
#include "ipc/settings_records.hpp"
#include "ipc/status_records.hpp"

namespace vorn::desktop::tray {

// The tray's view of the daemon. Lives on the main loop: the refresh loop
// writes it and the rebuild and the tray actions read it there, so it needs
// no locks.
struct MenuState {
  client::IpcClient ipc;
  // The last view model fetched; kept through an outage.
  std::optional<ipc::MenuViewModel> latest;
  RefreshSignal refresh;
  // True once any fetch has completed, successfully or not.
  bool refreshed_once = false;
  // The settings last read from the daemon (with each view model), for the
  // tier each routed tool's submenu marks; the daemon's defaults until the
  // first read.
  ipc::Settings settings;
  // The daemon's tiers (their ids and labels, in its order), read with the
  // first view model and again after the daemon was away; empty until read.
  std::vector<ipc::TierInfo> tiers;
  // The desktop gave up starting the daemon again (it kept stopping): only
  // the user's "Start again" brings it back.
  bool service_stopped = false;
};

}  // namespace vorn::desktop::tray
