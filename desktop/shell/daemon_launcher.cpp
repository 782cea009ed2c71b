/*
 * Finds, starts, watches and stops the daemon for the desktop. A daemon is either a child started
 * here, watched through GLib's child watch, or one found running, watched through a pidfd. Both
 * ways lead to ended(), which clears the state and then calls the caller's report once. The
 * arguments read from a found daemon are kept for a later start(). At most one watch is held at a
 * time, and its callback points at this object, so the destructor removes it.
 */
#include "desktop/shell/daemon_launcher.hpp"

#include <glib-unix.h>

#include "core/log.hpp"
#include "core/platform/executable_path.hpp"
#include "core/platform/handed_secret.hpp"
#include "core/platform/process.hpp"
#include "core/platform/process_fd.hpp"
#include "core/platform/process_scan.hpp"
#include "core/platform/socket_owner.hpp"
#include "core/platform/tcp_probe.hpp"
#include "desktop/client/listener_holder.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/shell/restart_arguments.hpp"

namespace vorn::desktop::shell {
namespace {

constexpr std::chrono::milliseconds kProbeLimit{300};
constexpr char kDaemonProgram[] = "vorn-daemon";

// Connects, asks who serves the connection while it stands, and leaves. A
// listener of ours is named by its process, so its end can be watched.
PortListener daemon_listening() {
  const auto address = core::platform::SocketAddress::parse(kDaemonHost, kDaemonPort);
  const core::platform::UniqueFd connection = core::platform::connect_within(*address, kProbeLimit);
  if (!connection) return {};
  const auto ends = core::platform::tcp_ends_of(connection.get());
  // Something listens, but whose it is can't be told, so no owner is given.
  if (!ends) return {true};
  PortListener listener{true, core::platform::kernel_socket_owners()->server_of(*ends)};
  // The process is looked up only for a listener of the user's own account; another account's
  // listener is reported by its owner alone.
  if (listener.owner == core::platform::current_uid()) {
    if (const auto inode = core::platform::listener_inode(*address)) {
      listener.pid = core::platform::process_holding_socket(*inode);
    }
  }
  return listener;
}

// The key's descriptor, as the daemon is told of it.
constexpr char kHandedKeySetting[] = "VORN_API_KEY_FD=3";

}  // namespace

DaemonLauncher::DaemonLauncher(HandKey hand_key)
    : DaemonLauncher(Options{.probe = &daemon_listening,
                             .own_program = &core::platform::current_executable,
                             .hand_key = std::move(hand_key)}) {}

DaemonLauncher::~DaemonLauncher() { unwatch(); }

// Starts the vorn-daemon that lies beside this program: for /opt/vorn/vorn-desktop, that is
// /opt/vorn/vorn-daemon. On false nothing was started, and `ended` is dropped uncalled.
bool DaemonLauncher::start(Ended ended) {
  const auto own = options_.own_program();
  if (!own || !own->has_parent_path()) {
    log::warn(config::kAppLogTarget, "could not find this program's own path to locate vorn-daemon");
    return false;
  }
  const auto path = own->parent_path() / kDaemonProgram;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    log::warn(config::kAppLogTarget, "bundled vorn-daemon not found; daemon will not start", {{"path", path.string()}});
    return false;
  }
  auto pipes = DaemonOutput::Pipes::open();
  auto key = core::platform::SecretPipe::open();
  // Gathers the failures of both pipes and of the spawn into one result, so they are logged in one
  // place.
  auto child = [&]() -> core::Result<core::platform::SessionChild> {
    if (!pipes) return std::unexpected(pipes.error());
    if (!key) return std::unexpected(key.error());
    return core::platform::SessionChild::spawn(path, {.arguments = arguments_,
                                                      .streams = pipes->child(),
                                                      .handed = key->read_end.get(),
                                                      .environment = {kHandedKeySetting}});
  }();
  if (!child) {
    log::warn(config::kAppLogTarget, "failed to start vorn-daemon",
              {{"error", child.error().message()}, {"path", path.string()}});
    return false;
  }
  output_.read(std::move(*pipes));
  // The daemon has its own copy. Left open here, this end would keep the pipe alive after the
  // daemon ended, and a writer would not learn of it.
  key->read_end.reset();
  // Closed unwritten when nothing takes it: the daemon then starts without.
  if (options_.hand_key) options_.hand_key(std::move(key->write_end));
  log::info(config::kAppLogTarget, "started bundled vorn-daemon", {{"pid", child->pid()}, {"path", path.string()}});
  if (!arguments_.empty()) {
    log::info(config::kAppLogTarget, "vorn-daemon runs with the arguments it was found with",
              {{"count", arguments_.size()}});
  } else if (arguments_unknown_) {
    log::warn(config::kAppLogTarget, "vorn-daemon runs without the arguments it was found with",
              {{"why", *arguments_unknown_}});
  }
  // Dropped only now that the new daemon runs; a start that failed returned earlier and left the
  // former watch in place. The source goes before the pidfd it polls.
  unwatch();
  found_.reset();
  child_.emplace(std::move(*child));
  ended_ = std::move(ended);
  // GLib reaps it and reports how it ended.
  watching_ = g_child_watch_source_new(child_->pid());
  g_source_set_callback(
      watching_, G_SOURCE_FUNC(+[](GPid pid, gint status, gpointer self) {
        static_cast<DaemonLauncher*>(self)->ended({pid, status});
      }),
      this, nullptr);
  // A null context is the default one, so the end is reported on the main loop.
  g_source_attach(watching_, nullptr);
  return true;
}

// Watches a daemon this object did not start. False, with the former watch untouched, when no
// pidfd can be had, as when the process is already gone.
bool DaemonLauncher::watch(pid_t pid, Ended ended) {
  // Opened before the command line is read: it stays tied to this process even if the pid is used
  // again, which lets the reading be checked against it.
  core::platform::UniqueFd pidfd = core::platform::process_fd(pid);
  if (!pidfd) return false;
  unwatch();
  found_ = std::move(pidfd);
  watched_ = pid;
  take_arguments_of_found(pid);
  ended_ = std::move(ended);
  // A pidfd reads ready once its process has ended.
  watching_ = g_unix_fd_source_new(found_.get(), G_IO_IN);
  g_source_set_callback(
      watching_, G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer self) -> gboolean {
        auto* launcher = static_cast<DaemonLauncher*>(self);
        // No exit status: only a parent can collect that, and this process is not the desktop's
        // child.
        launcher->ended({launcher->watched_, std::nullopt});
        return G_SOURCE_REMOVE;
      }),
      this, nullptr);
  g_source_attach(watching_, nullptr);
  return true;
}

// Read now, while it runs, for a start after it ended: its command line is
// gone with it. The key and --daemonize are the desktop's to give.
void DaemonLauncher::take_arguments_of_found(pid_t pid) {
  auto command = options_.command_of(pid);
  // Still running once read: the command was the found process's, not that
  // of a later one under its pid.
  if (command && core::platform::process_ended(found_.get())) {
    command = std::unexpected(core::CoreError::other("it ended"));
  }
  if (!command) {
    arguments_unknown_ = "its command line could not be read: " + command.error().message();
  } else if (command->program.filename() != kDaemonProgram) {
    // Another program's arguments would mean nothing to vorn-daemon, so they are not kept.
    arguments_unknown_ = "the program found listening is " + core::display_path(command->program.filename()) +
                         ", not " + kDaemonProgram;
  } else {
    const RestartArguments restart = restart_arguments(command->arguments);
    arguments_ = restart.kept;
    arguments_unknown_.reset();
    for (const std::string& option : restart.left_out) {
      log::info(config::kAppLogTarget,
                option == "--daemonize"
                    ? "the vorn-daemon found running ran in the background; started again, the desktop keeps it"
                    : "the vorn-daemon found running had its key on the command line; started again, it gets the "
                      "stored key",
                {{"option", option}});
    }
    return;
  }
  // Clears what an earlier found daemon may have left, so start() doesn't pass on arguments that
  // belong to another process.
  arguments_.clear();
  log::warn(config::kAppLogTarget, "the vorn-daemon found running would be started again without its arguments",
            {{"why", *arguments_unknown_}});
}

// Both watches end here. All state is cleared before the report, because the report may call
// start() or watch() again, and clearing afterwards would undo the new watch.
void DaemonLauncher::ended(DaemonEnd end) {
  unwatch();
  child_.reset();  // reaped: its pidfd goes
  found_.reset();
  // Taken out of the member first, so it runs once and a new callback set during the call stays.
  if (auto report = std::exchange(ended_, nullptr)) report(end);
}

void DaemonLauncher::unwatch() {
  if (GSource* source = std::exchange(watching_, nullptr)) {
    // Destroying detaches the source from the main loop, so its callback won't run again; unref
    // then gives up the reference held here. Harmless to repeat, as the member is null by then.
    g_source_destroy(source);
    g_source_unref(source);
  }
}

// Ends a daemon started here and only lets go of one that was found, which goes on running. The
// watch and the callback go first, so an end asked for here is not reported as one that came
// unasked.
void DaemonLauncher::stop() {
  unwatch();
  ended_ = nullptr;
  found_.reset();
  if (!child_) return;
  auto child = std::move(*child_);
  child_.reset();
  child.stop(options_.stop_grace);
  log::info(config::kAppLogTarget, "stopped in-session vorn-daemon on app exit");
}

}  // namespace vorn::desktop::shell
