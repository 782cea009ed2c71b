/*
 * Keeps the cycle going that brings a daemon back after it ends. start() probes the port, then
 * starts a daemon, watches the one found or leaves the port to another account. A reported end
 * goes through ended() to count_end(), where the policy gives a wait or gives up; after the wait,
 * bring_back() probes again. State changes go through set_state(), which tells the listener.
 */
#include "desktop/shell/daemon_supervisor.hpp"

#include "core/log.hpp"
#include "core/platform/process.hpp"
#include "core/platform/signal_name.hpp"
#include "core/platform/wait_status.hpp"
#include "desktop/client/listener_holder.hpp"
#include "desktop/config/log_targets.hpp"

namespace vorn::desktop::shell {
namespace {

void log_end(const DaemonEnd& end) {
  if (!end.wait_status) {
    log::warn(config::kAppLogTarget, "the vorn-daemon found running ended", {{"pid", end.pid}});
    return;
  }
  const core::platform::ProcessEnd how = core::platform::process_end_of(*end.wait_status);
  if (how.signal) {
    log::warn(config::kAppLogTarget, "vorn-daemon ended unasked",
              {{"pid", end.pid}, {"signal", core::platform::signal_name(*how.signal)}});
  } else {
    log::warn(config::kAppLogTarget, "vorn-daemon ended unasked", {{"pid", end.pid}, {"status", how.exit_code}});
  }
}

// An unknown owner does not count as foreign; watch_found() then settles whether that listener can
// be watched.
bool foreign(const PortListener& listener) {
  return listener.owner && *listener.owner != core::platform::current_uid();
}

}  // namespace

DaemonSupervisor::DaemonSupervisor(std::unique_ptr<DaemonProcesses> processes, background::Scheduler& scheduler)
    : processes_(std::move(processes)), scheduler_(scheduler) {}

void DaemonSupervisor::start(Listener listener) {
  // Stored before anything else, because the steps below may already call it through set_state().
  listener_ = std::move(listener);
  const PortListener found = processes_->probe();
  if (!found.found) {
    started_at_set_up_ = start_daemon();
  } else if (foreign(found)) {
    client::note_listener_holder(kDaemonHost, kDaemonPort, *found.owner);
  } else {
    log::info(config::kAppLogTarget, "daemon already listening on 127.0.0.1:7878");
    watch_found(found);
  }
}

void DaemonSupervisor::stop() {
  stopped_ = true;
  // bring_back() does not look at stopped_, so a restart still waiting is dropped here.
  pending_.reset();
  processes_->stop();
}

runtime::ServiceReport DaemonSupervisor::report() const {
  return {state_, policy_.recent_ends(), processes_->last_lines()};
}

void DaemonSupervisor::start_again() {
  if (stopped_ || state_ == State::Running) return;
  log::info(config::kAppLogTarget, "vorn-daemon started again on request");
  // Comes before bring_back(), since a start that fails there asks the policy again at once.
  policy_.reset();
  bring_back();
}

void DaemonSupervisor::ended(const DaemonEnd& end) {
  if (stopped_) return;
  log_end(end);
  // For a daemon found running, the time counts from when the watch began, not from its own start.
  count_end(scheduler_.now() - running_since_);
}

// An end unasked, or a start that failed (it ran for nothing): started again
// after the wait, or given up.
void DaemonSupervisor::count_end(std::chrono::steady_clock::duration ran_for) {
  const auto wait = policy_.after_end(scheduler_.now(), ran_for);
  if (!wait) {
    log::error(config::kAppLogTarget, "vorn-daemon keeps stopping; it is not started again",
               {{"ends", policy_.recent_ends()},
                {"within_secs", std::chrono::seconds(RestartPolicy::kEndsWindow).count()}});
    // Set before the call below, so the report it gets already says KeepsStopping.
    set_state(State::KeepsStopping);
    if (listener_.gave_up) listener_.gave_up(report());
    return;
  }
  log::info(config::kAppLogTarget, "starting vorn-daemon again", {{"wait_ms", wait->count()}});
  pending_ = scheduler_.after(*wait, [this] { bring_back(); });
  set_state(State::StartingAgain);
}

// Never where another account listens now; one of ours that came meanwhile
// is watched instead.
void DaemonSupervisor::bring_back() {
  // Clears the call that has just run or, when start_again() came first, the one still waiting.
  pending_.reset();
  const PortListener found = processes_->probe();
  if (found.found && foreign(found)) {
    client::note_listener_holder(kDaemonHost, kDaemonPort, *found.owner);
    set_state(State::NotWatched);
    return;
  }
  if (found.found) {
    log::info(config::kAppLogTarget, "daemon already listening on 127.0.0.1:7878");
    watch_found(found);
    return;
  }
  // A failed start counts as an end after zero time. count_end() schedules the next try rather
  // than calling back here, so failures do not recurse.
  if (!start_daemon()) count_end({});
}

bool DaemonSupervisor::watch_found(const PortListener& listener) {
  if (!listener.pid || !processes_->watch(*listener.pid, [this](DaemonEnd end) { ended(end); })) {
    log::debug(config::kAppLogTarget, "the daemon found running cannot be watched");
    set_state(State::NotWatched);
    return false;
  }
  running_since_ = scheduler_.now();
  set_state(State::Running);
  return true;
}

// On failure the state stays as it was and the caller decides: start() records the result,
// bring_back() counts it as an end.
bool DaemonSupervisor::start_daemon() {
  if (!processes_->start([this](DaemonEnd end) { ended(end); })) return false;
  running_since_ = scheduler_.now();
  set_state(State::Running);
  if (listener_.starting) listener_.starting();
  return true;
}

void DaemonSupervisor::set_state(State state) {
  // Assigned first, because report() reads it.
  state_ = state;
  if (listener_.changed) listener_.changed(report());
}

}  // namespace vorn::desktop::shell
