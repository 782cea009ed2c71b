#pragma once

#include <functional>
#include <memory>

#include "desktop/background/scheduler.hpp"
#include "desktop/runtime/daemon_service.hpp"
#include "desktop/shell/daemon_launcher.hpp"
#include "desktop/shell/restart_policy.hpp"

namespace vorn::desktop::shell {

// Keeps a daemon listening on 127.0.0.1:7878 while the desktop runs. At
// start it finds one (ours is watched; one of another account is named in a
// WARN line, and nothing is started or sent there) or starts vorn-daemon
// beside the desktop. A daemon that ends unasked, started or found, is
// started again after the restart policy's wait, unless another account took
// the port meanwhile; when the policy gives up, the desktop says so and
// waits for the user's "Start again". The stop at the final exit is asked
// for, so it never counts as an end. Main thread only.
class DaemonSupervisor final : public runtime::DaemonService {
 public:
  struct Listener {
    // A daemon was started and comes up: the tray asks for it at once.
    std::function<void()> starting;
    // The report changed.
    std::function<void(const runtime::ServiceReport&)> changed;
    // The desktop gave up on it: the notice with its "Start again".
    std::function<void(const runtime::ServiceReport&)> gave_up;
  };

  // `scheduler` must outlive the supervisor.
  DaemonSupervisor(std::unique_ptr<DaemonProcesses> processes, background::Scheduler& scheduler);

  // The set-up's probe: finds a daemon or starts one, and watches it.
  void start(Listener listener);
  // At the final exit: the daemon this run started stops; nothing is
  // started any more.
  void stop();
  // The set-up started the daemon, so it is coming.
  bool started_at_set_up() const { return started_at_set_up_; }

  runtime::ServiceReport report() const override;
  void start_again() override;

 private:
  using State = runtime::ServiceReport::State;

  void ended(const DaemonEnd& end);
  void count_end(std::chrono::steady_clock::duration ran_for);
  void bring_back();
  bool watch_found(const PortListener& listener);
  bool start_daemon();
  void set_state(State state);

  std::unique_ptr<DaemonProcesses> processes_;
  background::Scheduler& scheduler_;
  Listener listener_;
  RestartPolicy policy_;
  State state_ = State::NotWatched;
  bool started_at_set_up_ = false;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point running_since_;
  std::unique_ptr<background::ScheduledCall> pending_;
};

}  // namespace vorn::desktop::shell
