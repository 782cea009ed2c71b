#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/platform/unique_fd.hpp"
#include "desktop/auth/auth_flow.hpp"
#include "desktop/background/notification_display.hpp"
#include "desktop/background/scheduler.hpp"
#include "desktop/bridge/late_command_sink.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/runtime/app_handle.hpp"
#include "desktop/runtime/app_state.hpp"
#include "desktop/runtime/task_runner.hpp"
#include "desktop/shell/app_context.hpp"
#include "desktop/shell/daemon_supervisor.hpp"
#include "desktop/shell/deep_link.hpp"
#include "desktop/shell/event_hub.hpp"
#include "desktop/shell/single_instance.hpp"
#include "desktop/web_host/web_half_loader.hpp"

namespace vorn::desktop::auth {
class ApiKeyStore;
class SignInLinks;
class UrlOpener;
}
namespace vorn::desktop::bridge {
class CommandSink;
}
namespace vorn::desktop::background {
class DaemonNotifications;
class NotificationDisplay;
}
namespace vorn::desktop::tray {
class Tray;
}

namespace vorn::desktop::shell {

// The running desktop: one GtkApplication, unique on the session bus under
// the application id. A later launch hands its command line to the first
// and ends with 0; the first sets up (daemon, tray, listeners) and runs
// until an exit is asked for. Main thread, except where a member says.
class DesktopApp final : public runtime::AppHandle {
 public:
  DesktopApp(runtime::AppState& state, auth::AuthFlow& flow, AppContext context);
  ~DesktopApp() override;
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // Runs the program; returns its exit code.
  int run(int argc, char** argv);

  // runtime::AppHandle; emit, exit and restart from any thread.
  void emit(std::string_view event, nlohmann::json payload) override;
  void exit(int code) override;
  void restart(std::filesystem::path program) override;

 private:
  struct Fatal {
    std::string message;
  };

  std::optional<Fatal> build();
  std::optional<Fatal> set_up();
  void open_shell_without_tray();
  DaemonSupervisor::Listener daemon_listener();
  void hand_daemon_key(core::platform::UniqueFd end);
  background::NotificationActions notification_actions();
  void withdraw_notifications_when_their_cause_ends();
  int on_command_line(GApplicationCommandLine* command_line);
  void on_final_exit();
  void watch_exit_signals();
  void release_bus_name();

  runtime::AppState& state_;
  auth::AuthFlow& flow_;
  AppContext context_;
  glib::Handle<GtkApplication> app_;
  runtime::TaskRunner tasks_;
  std::shared_ptr<EventHub> events_ = std::make_shared<EventHub>();
  DeepLinks links_{*events_};
  background::GlibScheduler scheduler_;
  DaemonSupervisor daemon_{
      std::make_unique<DaemonLauncher>([this](core::platform::UniqueFd end) { hand_daemon_key(std::move(end)); }),
      scheduler_};
  // The pages' commands reach the command layer through this; the commands
  // are made once the windows they open exist.
  bridge::LateCommandSink page_commands_;
  std::unique_ptr<bridge::CommandSink> commands_;
  // The windows and the pages, loaded when first wanted.
  std::unique_ptr<web_host::WebHalfLoader> windows_;
  std::unique_ptr<tray::Tray> tray_;
  std::unique_ptr<background::NotificationDisplay> notices_;
  std::unique_ptr<background::DaemonNotifications> notifications_;
  std::shared_ptr<auth::ApiKeyStore> keys_;
  std::shared_ptr<auth::UrlOpener> urls_;
  std::unique_ptr<auth::SignInLinks> sign_in_;
  std::vector<guint> signal_sources_;
  bool set_up_ = false;
  // Started at log-in (config::kBackgroundFlag): no window of its own.
  bool in_background_ = false;
  std::optional<Fatal> fatal_;
  int exit_code_ = 0;
  std::optional<std::filesystem::path> restart_program_;
};

// Writes "vorn-desktop: {where}: {message}" to standard error; the program
// then ends with 101.
inline constexpr int kFatalExitCode = 101;
void report_fatal(std::string_view where, std::string_view message);

}  // namespace vorn::desktop::shell
