#include "desktop/shell/desktop_app.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "core/log.hpp"
#include "core/platform/handed_secret.hpp"
#include "desktop/auth/api_key_store.hpp"
#include "desktop/auth/daemon_key_forwarder.hpp"
#include "desktop/auth/secret_service_store.hpp"
#include "desktop/auth/sign_in_link.hpp"
#include "desktop/background/daemon_notifications.hpp"
#include "desktop/background/first_run_check.hpp"
#include "desktop/background/notification_display.hpp"
#include "desktop/commands/command_events.hpp"
#include "desktop/commands/dispatcher.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/main_context.hpp"
#include "desktop/glib/signal.hpp"
#include "desktop/platform/file_revealer.hpp"
#include "desktop/launcher/autostart_entry.hpp"
#include "desktop/launcher/link_scheme.hpp"
#include "desktop/platform/save_dialog.hpp"
#include "desktop/shell/activation_token.hpp"
#include "desktop/shell/service_notice.hpp"
#include "desktop/shell/window_class.hpp"
#include "desktop/tray/tray.hpp"
#include "desktop/tray/tray_host.hpp"
#include "desktop/tray/tray_image.hpp"
#include "desktop/update/updater.hpp"

namespace vorn::desktop::shell {
namespace {

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments(argv, argv + argc);
  g_strfreev(argv);
  return arguments;
}

}  // namespace

void report_fatal(std::string_view where, std::string_view message) {
  std::fprintf(stderr, "vorn-desktop: %.*s: %.*s\n", static_cast<int>(where.size()), where.data(),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

DesktopApp::DesktopApp(runtime::AppState& state, auth::AuthFlow& flow, AppContext context)
    : state_(state), flow_(flow), context_(context) {}

DesktopApp::~DesktopApp() {
  for (const guint source : signal_sources_) g_source_remove(source);
}

int DesktopApp::run(int argc, char** argv) {
  app_ = glib::adopt(new_application(config::kAppId, G_APPLICATION_HANDLES_COMMAND_LINE));
  auto command_line = glib::connect<int(GApplication*, GApplicationCommandLine*)>(
      app_.get(), "command-line",
      [this](GApplication*, GApplicationCommandLine* line) { return on_command_line(line); });

  // Registering decides which instance this is; only the first one runs
  // "startup" (GTK comes up there).
  glib::Handle<GError> error;
  if (!g_application_register(G_APPLICATION(app_.get()), nullptr, error.out())) {
    report_fatal("building the application failed", error ? error->message : "registration failed");
    return kFatalExitCode;
  }
  if (g_application_get_is_remote(G_APPLICATION(app_.get()))) {
    // Hands argv and the folder over; the first instance answers 0.
    return g_application_run(G_APPLICATION(app_.get()), argc, argv);
  }
  if (auto failed = build()) {
    report_fatal("building the application failed", failed->message);
    return kFatalExitCode;
  }
  // A link in our own command line is announced before any listener
  // exists: no sign-in can be pending yet.
  const std::vector<std::string> own(argv, argv + argc);
  if (auto link = link_of_launch(own)) links_.open(std::move(*link));

  g_application_run(G_APPLICATION(app_.get()), argc, argv);
  if (fatal_) {
    report_fatal("setup hook failed", fatal_->message);
    return kFatalExitCode;
  }
  on_final_exit();
  if (restart_program_) {
    // What it was asked to withdraw (the update's offer) leaves the screen
    // before this run ends: its queue runs out first.
    notices_.reset();
    release_bus_name();
    const std::string program = restart_program_->string();
    char* args[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), args);
    log::error(config::kAppLogTarget, "restart failed", {{"program", program}, {"error", std::strerror(errno)}});
    return 1;
  }
  return exit_code_;
}

std::optional<DesktopApp::Fatal> DesktopApp::build() {
  windows_ = std::make_unique<web_host::WebHalfLoader>(
      [] {
        return std::make_unique<web_host::ModuleSource>(
            web_host::web_half_beside_program().value_or(std::filesystem::path()), web_host::SandboxNeeds{});
      },
      windows::WebHalfNeeds{.commands = page_commands_,
                   .events = *events_,
                   .assets = context_.assets,
                   .on_created = [this](GtkWindow* window) { gtk_application_add_window(app_.get(), window); }});
  events_->attach_pages(windows_.get());

  // One of each, shared by the commands, the tray and the sign-in.
  keys_ = std::make_shared<auth::ApiKeyStore>(std::make_shared<auth::SecretServiceStore>(std::string(config::kAppId)));
  urls_ = std::make_shared<auth::GioUrlOpener>();
  commands_ = std::make_unique<commands::Dispatcher>(
      commands::Services{
          .app = *this,
          .windows = *windows_,
          .state = state_,
          .flow = flow_,
          .urls = urls_,
          .files = platform::desktop_file_revealer(),
          .keys = keys_,
          .daemon = daemon_,
          .web_base = std::string(config::kWebBase),
          .updater_settings =
              [](runtime::AppHandle& app) {
                return update::built_in_updater_settings(
                    [&app](const std::filesystem::path& program) { app.restart(program); });
              },
          .save_dialog = platform::native_save_dialog(),
      },
      tasks_);
  page_commands_.attach(commands_.get());

  sign_in_ = std::make_unique<auth::SignInLinks>(auth::SignInLinks::Settings{
      .flow = &flow_,
      .keys = keys_.get(),
      .events = events_,
      .forwarder = std::make_shared<auth::DaemonKeyForwarder>(),
      .spawn = [this](std::function<void()> work) { tasks_.spawn(std::move(work)); },
  });
  watch_exit_signals();
  return std::nullopt;
}

int DesktopApp::on_command_line(GApplicationCommandLine* command_line) {
  if (g_application_command_line_get_is_remote(command_line)) {
    const char* cwd = g_application_command_line_get_cwd(command_line);
    windows_->prepare();
    // Whether a tray shows the icon can change while we run (a panel
    // starts or ends), so each launch asks.
    on_second_instance(*windows_, links_, arguments_of(command_line), cwd != nullptr ? cwd : "",
                       tray::tray_shown() ? TrayShown::Yes : TrayShown::No);
    return 0;
  }
  if (set_up_) return 0;
  set_up_ = true;
  in_background_ = launched_in_background(arguments_of(command_line));
  if (auto failed = set_up()) {
    fatal_ = std::move(failed);
    g_application_quit(G_APPLICATION(app_.get()));
  }
  return 0;
}

// The setup hook: daemon, tray, link scheme, the listeners and the work in
// the background. Runs once the loop is ready.
std::optional<DesktopApp::Fatal> DesktopApp::set_up() {
  name_window_class();
  present_with_activation_token();
  notices_ = std::make_unique<background::NotificationDisplay>(std::make_shared<background::LibnotifyShower>());
  daemon_.start(daemon_listener());
  auto tray = tray::Tray::create(tray::tray_image_folder(),
                                 {.app = *this,
                                  .windows = *windows_,
                                  .runner = tasks_,
                                  .scheduler = scheduler_,
                                  .daemon = daemon_,
                                  .ipc = state_.ipc,
                                  .keys = keys_,
                                  .urls = urls_,
                                  .web_base = std::string(config::kWebBase),
                                  .daemon_started = daemon_.started_at_set_up()});
  if (!tray) return Fatal{tray.error()};
  tray_ = std::move(*tray);
  // From here the tray keeps the program running, whatever windows close.
  g_application_hold(G_APPLICATION(app_.get()));
  launcher::register_link_scheme();
  tasks_.spawn([] { launcher::follow_moved_program(); });

  events_->listen(std::string(kNewUrlEvent), [this](const nlohmann::json& payload) {
    windows_->prepare();  // a sign-in's link is likely followed by a window
    if (!payload.is_array()) return;
    std::vector<std::string> urls;
    for (const auto& url : payload) {
      if (!url.is_string()) return;
      urls.push_back(url.get<std::string>());
    }
    sign_in_->handle_open_url(urls);
  });
  notifications_ = std::make_unique<background::DaemonNotifications>(background::DaemonNotifications::Needs{
      .events = *events_,
      .runner = tasks_,
      .scheduler = scheduler_,
      .ipc = state_.ipc,
      .display = *notices_,
      .listen = [this](std::string event, std::function<void(const nlohmann::json&)> listener) {
        events_->listen(std::move(event), std::move(listener));
      },
      .actions = notification_actions(),
  });
  notifications_->start();
  withdraw_notifications_when_their_cause_ends();
  tray_->start();
  background::first_run_check(*windows_, tasks_, background::first_run_probes(state_.ipc, keys_));
  if (in_background_) {
    log::info(config::kAppLogTarget, "started in the background; a window opens only for set-up");
  } else {
    open_shell_without_tray();
  }
  return std::nullopt;
}

// A tool connected again or disconnected answers its drift; an update
// installed, its offer. The service's own notice goes when it runs again
// (daemon_listener).
void DesktopApp::withdraw_notifications_when_their_cause_ends() {
  using Kind = background::NoticeCondition::Kind;
  for (const std::string_view event : {commands::kToolWired, commands::kToolUnwired}) {
    events_->listen(std::string(event), [this](const nlohmann::json& tool) {
      if (tool.is_string()) notifications_->condition_ended({Kind::ToolFileEdited, tool.get<std::string>()});
    });
  }
  events_->listen(std::string(commands::kUpdateInstalled),
                  [this](const nlohmann::json&) { notifications_->condition_ended({Kind::UpdateAvailable, {}}); });
}

// A notification's button runs the command a page would, through the same
// dispatcher; its answer has no page to go to.
background::NotificationActions DesktopApp::notification_actions() {
  const auto run = [this](std::string cmd, nlohmann::json args) {
    commands_->invoke("notification", cmd, std::move(args), bridge::Responder(cmd, [](std::string) {}));
  };
  return {
      .open_settings = [run] { run("open_settings", nlohmann::json::object()); },
      .review_drift = [run](const std::string& tool) { run("open_drift_modal", {{"toolId", tool}}); },
      .install_update = [run] { run("install_update", nlohmann::json::object()); },
  };
}

// The tray follows a daemon started again at once; the tray and the pages
// hear of every change; giving up on it is a notice with its "Start again",
// which the tray's offline menu offers too.
DaemonSupervisor::Listener DesktopApp::daemon_listener() {
  return {
      .starting = [this] { if (tray_) tray_->daemon_starting(); },
      .changed = [this](const runtime::ServiceReport& report) {
        if (tray_) tray_->service_changed(report.state);
        if (notices_ && report.state == runtime::ServiceReport::State::Running) {
          notices_->withdraw({background::NoticeCondition::Kind::ServiceKeepsStopping, {}});
        }
        events_->emit(runtime::kServiceStateEvent, nlohmann::json::parse(ipc::to_json(report)));
      },
      .gave_up = [this](const runtime::ServiceReport& report) {
        notices_->show(service_keeps_stopping_notice(report, [this] { daemon_.start_again(); }),
                       [](const background::ShowOutcome& shown) {
                         if (!shown) log::warn(config::kAppLogTarget, "notice not shown", {{"error", shown.error()}});
                       });
      },
  };
}

// The stored key, for the daemon just started: read off the main loop (the
// store may wait on D-Bus) without asking to unlock it, as the tray's
// re-push does. With none stored or readable the pipe closes empty, and the
// tray hands a key over once there is one.
void DesktopApp::hand_daemon_key(core::platform::UniqueFd end) {
  auto pipe = std::make_shared<core::platform::UniqueFd>(std::move(end));
  tasks_.spawn([keys = keys_, pipe] {
    auto stored = keys->read_api_key(auth::UnlockPrompt::Never);
    if (!stored || !*stored) return;
    if (auto handed = core::platform::hand_secret(std::move(*pipe), **stored); !handed) {
      log::warn(config::kAppLogTarget, "the stored key was not handed to vorn-daemon",
                {{"error", handed.error().message()}});
    }
  });
}

// Where no tray shows the icon (stock GNOME), the launch itself is the way
// in: the shell window opens.
void DesktopApp::open_shell_without_tray() {
  if (tray::tray_shown()) return;
  log::info(config::kAppLogTarget, "no tray host shows the icon; the shell window opens at each launch");
  if (auto opened = windows_->open_window("shell"); !opened) {
    log::warn(config::kAppLogTarget, "shell open failed", {{"e", opened.error()}});
  }
}

void DesktopApp::watch_exit_signals() {
  // Logout, Ctrl-C and kill all take the ordinary way out, as Quit does.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    signal_sources_.push_back(g_unix_signal_add(
        sig,
        [](gpointer self) -> gboolean {
          static_cast<DesktopApp*>(self)->exit(0);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

void DesktopApp::on_final_exit() {
  daemon_.stop();
  notifications_.reset();
  tray_.reset();
}

void DesktopApp::release_bus_name() {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_.get()));
  if (bus == nullptr) return;
  auto reply = glib::adopt(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", std::string(config::kAppId).c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr));
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void DesktopApp::emit(std::string_view event, nlohmann::json payload) { events_->emit(event, std::move(payload)); }

void DesktopApp::exit(int code) {
  glib::invoke_on(nullptr, [this, code] {
    exit_code_ = code;
    g_application_quit(G_APPLICATION(app_.get()));
  });
}

void DesktopApp::restart(std::filesystem::path program) {
  glib::invoke_on(nullptr, [this, program = std::move(program)] {
    restart_program_ = program;
    g_application_quit(G_APPLICATION(app_.get()));
  });
}

}  // namespace vorn::desktop::shell
