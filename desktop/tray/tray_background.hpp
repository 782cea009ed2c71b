#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/auth/api_key_store.hpp"
#include "desktop/auth/url_opener.hpp"
#include "desktop/client/ipc_client.hpp"
#include "desktop/runtime/app_handle.hpp"
#include "desktop/runtime/task_runner.hpp"
#include "desktop/tray/gtk_tray_menu.hpp"
#include "desktop/tray/menu_state.hpp"
#include "desktop/tray/notification_display.hpp"
#include "desktop/tray/notification_poll.hpp"
#include "desktop/tray/scheduler.hpp"
#include "desktop/tray/tray_actions.hpp"
#include "desktop/tray/tray_refresh_loop.hpp"

namespace vorn::desktop::tray {

// What the setup hook starts once the tray icon exists: the notification
// listener, then the notification poll, the tray refresh loop (its menus on
// `indicator`) and the first-run check; and the handler of tray clicks.
// Main thread; lives as long as the program.
class TrayBackground {
 public:
  using Listen = std::function<void(std::string event, std::function<void(const nlohmann::json&)> listener)>;

  struct Needs {
    runtime::AppHandle& app;
    runtime::WindowOpener& windows;
    runtime::TaskRunner& runner;
    client::IpcClient ipc;
    std::shared_ptr<const auth::ApiKeyStore> keys;
    // The shell's indicator; null where no tray icon could be shown.
    AppIndicator* indicator = nullptr;
    // Attaches an in-process listener of an event.
    Listen listen;
  };

  explicit TrayBackground(Needs needs);
  TrayBackground(const TrayBackground&) = delete;
  TrayBackground& operator=(const TrayBackground&) = delete;

  void start();
  void on_tray_menu_event(const std::string& id);

 private:
  Needs needs_;
  GlibScheduler scheduler_;
  auth::GioUrlOpener opener_;
  std::shared_ptr<MenuState> state_;
  std::unique_ptr<AppIndicatorTray> tray_;
  TrayActions actions_;
  std::unique_ptr<NotificationListener> listener_;
};

}  // namespace vorn::desktop::tray
