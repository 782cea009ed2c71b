#pragma once

#include <vector>

#include "desktop/tray/menu_entry.hpp"
#include "ipc/menu_records.hpp"
#include "ipc/settings_records.hpp"
#include "ipc/status_records.hpp"

namespace vorn::desktop::tray {

// The menu shown until the first refresh: "Vorn Router  ⋯ initializing"
// (disabled), a separator, "Quit Vorn".
MenuTree build_first_menu();

// The full tray menu for one view model: proxy header, account (the e-mail
// of a signed-in account, "Sign in…" with no key, nothing while a pasted key
// is in use), the last route by its tool's name, today's count of requests,
// the tool rows (a tier submenu under each routed one offering `tiers`, the
// daemon's list, marked as `settings` store that tool's tier), then the
// windows, the web pages, About and Quit. States are marked by symbolic
// icons, not characters an emoji font draws. Reads nothing but its
// arguments; default settings are the daemon's own (no tier chosen), and
// with no list read a tier is named by its id.
MenuTree build_tray_menu(const ipc::MenuViewModel& model, const ipc::Settings& settings = {},
                         const std::vector<ipc::TierInfo>& tiers = {});

// The menu shown while the daemon does not answer; `stale` is the last view
// model seen, whose amounts it repeats. While it is reconnected it says so;
// once the desktop has stopped starting it (`service_stopped`) it says that
// and offers "Start again".
MenuTree build_offline_menu(const ipc::MenuViewModel* stale, bool service_stopped = false);

}  // namespace vorn::desktop::tray
