#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/auth/api_key_store.hpp"
#include "desktop/auth/url_opener.hpp"
#include "desktop/background/scheduler.hpp"
#include "desktop/client/ipc_client.hpp"
#include "desktop/runtime/app_handle.hpp"
#include "desktop/runtime/daemon_service.hpp"
#include "desktop/runtime/task_runner.hpp"
#include "desktop/runtime/window_opener.hpp"
#include "desktop/tray/gtk_tray_menu.hpp"
#include "desktop/tray/menu_state.hpp"
#include "desktop/tray/tray_actions.hpp"
#include "desktop/tray/tray_icon.hpp"

namespace vorn::desktop::tray {

class TrayRefreshLoop;

// The desktop's tray: the icon, its menus, kept in step with the daemon by
// the refresh loop, and what a click does. Every click, on the first menu
// or a later one, goes from the indicator to the tray's actions. Main
// thread; lives as long as the program.
class Tray {
  struct Key {};

 public:
  struct Needs {
    runtime::AppHandle& app;
    runtime::WindowOpener& windows;
    runtime::TaskRunner& runner;
    background::Scheduler& scheduler;
    // The daemon as the desktop keeps it running, for "Start again".
    runtime::DaemonService& daemon;
    client::IpcClient ipc;
    std::shared_ptr<const auth::ApiKeyStore> keys;
    std::shared_ptr<auth::UrlOpener> urls;
    // The vendor's site, of the dashboard and About pages.
    std::string web_base;
    // This run started the daemon, so it is coming: the first fetches are
    // retried quickly.
    bool daemon_started = false;
  };

  // Shows the icon (its image written into `image_folder`) with the first
  // menu. `app`, `windows`, `runner`, `scheduler` and `daemon` must outlive
  // the tray.
  static std::expected<std::unique_ptr<Tray>, std::string> create(const std::filesystem::path& image_folder,
                                                                  Needs needs);
  Tray(Key, Needs needs, std::unique_ptr<TrayIcon> icon);  // through create()
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Starts the refresh loop, which brings the full menu.
  void start();
  // A daemon was started again: the menu follows it as soon as it answers.
  void daemon_starting();
  // How the desktop keeps the daemon running now: once it has stopped
  // starting it, the offline menu says so and offers "Start again".
  void service_changed(runtime::ServiceReport::State state);

 private:
  void on_click(const std::string& id);
  void about_to_show();

  Needs needs_;
  std::shared_ptr<MenuState> state_;
  TrayActions actions_;
  // Outlives the icon, as the menu it may still show.
  std::shared_ptr<TrayMenu> first_menu_;
  std::unique_ptr<TrayIcon> icon_;
  AppIndicatorTray indicator_;
  std::shared_ptr<TrayRefreshLoop> loop_;
};

}  // namespace vorn::desktop::tray
