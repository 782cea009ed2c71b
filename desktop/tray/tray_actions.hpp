#pragma once

#include <memory>
#include <string>

#include "desktop/auth/url_opener.hpp"
#include "desktop/runtime/app_handle.hpp"
#include "desktop/runtime/daemon_service.hpp"
#include "desktop/runtime/task_runner.hpp"
#include "desktop/runtime/window_opener.hpp"
#include "desktop/tray/menu_state.hpp"

namespace vorn::desktop::tray {

// What a click on the tray menu does. The web pages, "Start again" and Quit
// are served on the main loop; every other id becomes a task on the runner, which calls
// the daemon, opens windows back on the main loop and wakes the refresh loop
// after the calls that change what the daemon reports, whether they
// succeeded or not.
class TrayActions {
 public:
  // `app`, `windows`, `runner`, `daemon` and `opener` must outlive this
  // object. The web pages are under `web_base`, the vendor's site.
  TrayActions(runtime::AppHandle& app, runtime::WindowOpener& windows, runtime::TaskRunner& runner,
              runtime::DaemonService& daemon, std::shared_ptr<MenuState> state, auth::UrlOpener& opener,
              std::string web_base);

  // Main thread.
  void on_tray_menu_event(const std::string& id);

 private:
  void open_web_page(std::string_view path);

  runtime::AppHandle& app_;
  runtime::WindowOpener& windows_;
  runtime::TaskRunner& runner_;
  runtime::DaemonService& daemon_;
  std::shared_ptr<MenuState> state_;
  auth::UrlOpener& opener_;
  std::string web_base_;
};

}  // namespace vorn::desktop::tray
