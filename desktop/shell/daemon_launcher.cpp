#include "desktop/shell/daemon_launcher.hpp"

#include <unistd.h>

#include "core/log.hpp"
#include "core/platform/process.hpp"
#include "core/platform/socket_owner.hpp"
#include "core/platform/tcp_probe.hpp"
#include "desktop/client/listener_holder.hpp"
#include "desktop/config/log_targets.hpp"

namespace vorn::desktop::shell {
namespace {

constexpr std::chrono::milliseconds kProbeLimit{300};
constexpr char kDaemonProgram[] = "vorn-daemon";

constexpr char kDaemonHost[] = "127.0.0.1";
constexpr std::uint16_t kDaemonPort = 7878;

// Connects, asks who serves the connection while it stands, and leaves.
PortListener daemon_listening() {
  const auto address = core::platform::SocketAddress::parse(kDaemonHost, kDaemonPort);
  const core::platform::UniqueFd connection = core::platform::connect_within(*address, kProbeLimit);
  if (!connection) return {};
  const auto ends = core::platform::tcp_ends_of(connection.get());
  if (!ends) return {true};
  return {true, core::platform::kernel_socket_owners()->server_of(*ends)};
}

}  // namespace

DaemonLauncher::DaemonLauncher() : DaemonLauncher(Options{&daemon_listening, &core::platform::current_exe}) {}

void DaemonLauncher::ensure_running() {
  const PortListener listener = options_.probe();
  if (!listener.found) {
    launch();
  } else if (listener.owner && *listener.owner != ::geteuid()) {
    client::note_listener_holder(kDaemonHost, kDaemonPort, *listener.owner);
  } else {
    log::info(config::kAppLogTarget, "daemon already listening on 127.0.0.1:7878");
  }
}

void DaemonLauncher::launch() {
  const auto own = options_.own_program();
  if (!own || !own->has_parent_path()) {
    log::warn(config::kAppLogTarget, "could not resolve current_exe to locate vorn-daemon");
    return;
  }
  const auto path = own->parent_path() / kDaemonProgram;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    log::warn(config::kAppLogTarget, "bundled vorn-daemon not found; daemon will not start", {{"path", path.string()}});
    return;
  }
  auto child = core::platform::SessionChild::spawn(path);
  if (!child) {
    log::warn(config::kAppLogTarget, "failed to start vorn-daemon",
              {{"error", child.error().message()}, {"path", path.string()}});
    return;
  }
  log::info(config::kAppLogTarget, "started bundled vorn-daemon", {{"pid", child->pid()}, {"path", path.string()}});
  child_.emplace(std::move(*child));
}

void DaemonLauncher::stop_started() {
  if (!child_) return;
  auto child = std::move(*child_);
  child_.reset();
  child.stop(options_.stop_grace);
  log::info(config::kAppLogTarget, "stopped in-session vorn-daemon on app exit");
}

}  // namespace vorn::desktop::shell
