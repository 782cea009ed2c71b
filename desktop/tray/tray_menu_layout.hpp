#pragma once

#include "desktop/tray/menu_entry.hpp"
#include "ipc/menu_records.hpp"
#include "ipc/settings_records.hpp"

namespace vorn::desktop::tray {

// The menu shown until the first refresh: "Vorn Router  ⋯ initializing"
// (disabled), a separator, "Quit Vorn".
MenuTree build_first_menu();

// The full tray menu for one view model: proxy header, account (the e-mail
// of a signed-in account, "Sign in…" with no key, nothing while a pasted key
// is in use), the last route by its tool's name, today's count of requests,
// the tool rows (a tier submenu under each routed one, marked as `settings`
// store that tool's tier), then the windows, the web pages, About and Quit.
// States are marked by symbolic icons, not characters an emoji font draws.
// Reads nothing but `model` and `settings`; default settings are the
// daemon's own (no tier chosen).
MenuTree build_tray_menu(const ipc::MenuViewModel& model, const ipc::Settings& settings = {});

// The menu shown while the daemon does not answer; `stale` is the last view
// model seen, whose amounts it repeats. While it is reconnected it says so;
// once the desktop has stopped starting it (`service_stopped`) it says that
// and offers "Start again".
MenuTree build_offline_menu(const ipc::MenuViewModel* stale, bool service_stopped = false);

}  // namespace vorn::desktop::tray
