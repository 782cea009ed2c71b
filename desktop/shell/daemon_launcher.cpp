#include "desktop/shell/daemon_launcher.hpp"

#include "core/log.hpp"
#include "core/platform/process.hpp"
#include "core/platform/tcp_probe.hpp"
#include "desktop/config/log_targets.hpp"

namespace vorn::desktop::shell {
namespace {

constexpr std::chrono::milliseconds kProbeLimit{300};
constexpr char kDaemonProgram[] = "vorn-daemon";

bool daemon_listening() {
  const auto& probe = core::platform::system_tcp_probe();
  for (const auto& address : probe.resolve("127.0.0.1", 7878)) {
    if (probe.connects_within(address, kProbeLimit)) return true;
  }
  return false;
}

}  // namespace

DaemonLauncher::DaemonLauncher() : DaemonLauncher(Options{&daemon_listening, &core::platform::current_exe}) {}

void DaemonLauncher::ensure_running() {
  if (options_.probe()) {
    log::info(config::kAppLogTarget, "daemon already listening on 127.0.0.1:7878");
    return;
  }
  launch();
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
