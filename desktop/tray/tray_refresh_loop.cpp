/*
 * Runs an endless fetch, rebuild and wait cycle that keeps the tray menu matching the daemon.
 * begin_iteration sends the blocking calls to the runner through off_main, fetched stores the
 * answers and rebuilds the menu on the main loop, repush_key may go to the runner once more, and
 * finish saves the outcome and calls wait, which starts the next iteration. Each iteration carries
 * its own Iteration object, so one that faults leaves the fingerprint and fetch result of the last
 * completed iteration untouched.
 */
#include "desktop/tray/tray_refresh_loop.hpp"

#include "core/log.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/main_context.hpp"

namespace vorn::desktop::tray {

struct TrayRefreshLoop::Iteration {
  bool fetch_ok = false;
  // Read with the view model when the settings were stale.
  std::optional<client::IpcResult<ipc::Settings>> settings;
  // Read with the view model when none were read yet or the last fetch failed.
  std::optional<client::IpcResult<std::vector<ipc::TierInfo>>> tiers;
  // The fingerprint as this iteration leaves it; kept only if it completes.
  std::optional<std::uint64_t> fingerprint;
};

RefreshCalls daemon_refresh_calls(const MenuState& state, std::shared_ptr<const auth::ApiKeyStore> keys) {
  // The client is copied into each closure because the closures run on the runner, while the
  // MenuState itself belongs to the main loop.
  return {
      .fetch_menu = [ipc = state.ipc] { return ipc.menu(); },
      .fetch_settings = [ipc = state.ipc] { return ipc.settings(); },
      .fetch_tiers = [ipc = state.ipc] { return ipc.list_tiers(); },
      .read_api_key = [keys] { return keys->read_api_key(auth::UnlockPrompt::Never); },
      .push_api_key = [ipc = state.ipc](std::string_view key) { return ipc.set_api_key(key); },
  };
}

TrayRefreshLoop::TrayRefreshLoop(std::shared_ptr<MenuState> state, RefreshCalls calls,
                                 std::function<TrayIndicator*()> indicator, background::Scheduler& scheduler,
                                 runtime::TaskRunner& runner, Daemon daemon)
    : state_(std::move(state)),
      calls_(std::move(calls)),
      indicator_(std::move(indicator)),
      scheduler_(scheduler),
      runner_(runner) {
  if (daemon == Daemon::StartedByThisRun) starting_retry_ = kFirstRetryWhileStarting;
}

// The steps use shared_from_this, so a shared_ptr must already own the loop here.
void TrayRefreshLoop::start() { guarded([this] { begin_iteration(); }); }

void TrayRefreshLoop::daemon_starting() {
  // Set before the notify, so the iteration it wakes already sees the short retry if its fetch
  // fails.
  starting_retry_ = kFirstRetryWhileStarting;
  state_->refresh.notify();
}

void TrayRefreshLoop::off_main(std::function<std::function<void()>()> step) {
  runner_.spawn([self = shared_from_this(), step = std::move(step)] {
    std::function<void()> then;
    try {
      then = step();
    } catch (...) {
      // The exception must not escape on the runner thread; the fault is handed to the main loop
      // instead, where the next wait is set up.
      then = [self] { self->fault(); };
    }
    glib::post_to(nullptr, [self, then = std::move(then)] { self->guarded(then); });
  });
}

void TrayRefreshLoop::guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
    fault();
  }
}

void TrayRefreshLoop::begin_iteration() {
  pending_.reset();
  auto it = std::make_shared<Iteration>();
  it->fingerprint = fingerprint_;
  // Decided here because state_ may only be read on the main loop. previous_fetch_ok_ starts out
  // false, so the first iteration asks for the tiers.
  const bool want_tiers = state_->tiers.empty() || !previous_fetch_ok_;
  off_main([self = shared_from_this(), it, want_tiers, fetch = calls_.fetch_menu,
            fetch_settings = calls_.fetch_settings, fetch_tiers = calls_.fetch_tiers]() -> std::function<void()> {
    // Shared because std::function needs a copyable closure, and so that the answer can still be
    // moved out of it later.
    auto answer = std::make_shared<client::IpcResult<ipc::MenuViewModel>>(fetch());
    if (*answer) it->settings = fetch_settings();
    if (*answer && want_tiers) it->tiers = fetch_tiers();
    return [self, it, answer] { self->fetched(it, std::move(*answer)); };
  });
}

void TrayRefreshLoop::fetched(const std::shared_ptr<Iteration>& it, client::IpcResult<ipc::MenuViewModel> answer) {
  state_->refreshed_once = true;
  it->fetch_ok = answer.has_value();
  take_settings_and_tiers(*it);
  if (answer) {
    // Replaced only by a good answer; while the daemon is away the last view model stays, and
    // fetch_ok tells the rebuild that it is offline.
    state_->latest = std::move(*answer);
  } else if (previous_fetch_ok_) {
    // Once per change from reachable to unreachable.
    log::warn(config::kAppLogTarget, "menu refresh failed — daemon offline",
              {{"error", ipc::ipc_error_display(answer.error())}});
  }
  if (auto rebuilt = rebuild_.rebuild(indicator_(), *state_, it->fingerprint, it->fetch_ok); !rebuilt) {
    log::warn(config::kAppLogTarget, "tray rebuild failed", {{"error", rebuilt.error()}});
  }
  if (it->fetch_ok) {
    repush_key(it);
  } else {
    finish(it);
  }
}

void TrayRefreshLoop::take_settings_and_tiers(const Iteration& it) {
  if (it.settings && *it.settings) {
    state_->settings = **it.settings;
  } else if (it.settings) {
    log::debug(config::kTrayLogTarget, "settings read failed", {{"error", ipc::ipc_error_display(it.settings->error())}});
  }
  if (it.tiers && *it.tiers) {
    state_->tiers = **it.tiers;
  } else if (it.tiers) {
    log::debug(config::kTrayLogTarget, "tiers read failed", {{"error", ipc::ipc_error_display(it.tiers->error())}});
  }
}

void TrayRefreshLoop::repush_key(const std::shared_ptr<Iteration>& it) {
  // Without a missing key there is no second trip to the runner. A failed push is only logged: the
  // next iteration tries again as long as the daemon reports no key.
  if (!state_->latest || state_->latest->status.api_key_configured) return finish(it);
  off_main([self = shared_from_this(), it, read = calls_.read_api_key,
            push = calls_.push_api_key]() -> std::function<void()> {
    // A read error or no stored key: nothing to hand over, nothing to say.
    if (auto stored = read(); stored && *stored) {
      if (auto pushed = push(**stored)) {
        log::info(config::kMenuStateLogTarget, "re-pushed account key to daemon (self-heal after restart)");
      } else {
        log::warn(config::kMenuStateLogTarget, "failed to re-push account key to daemon",
                  {{"error", ipc::ipc_error_display(pushed.error())}});
      }
    }
    return [self, it] { self->finish(it); };
  });
}

void TrayRefreshLoop::finish(const std::shared_ptr<Iteration>& it) {
  // Stored before wait, which may begin the next iteration at once, and that one reads both
  // values.
  previous_fetch_ok_ = it->fetch_ok;
  fingerprint_ = it->fingerprint;
  if (it->fetch_ok) starting_retry_.reset();
  wait(it->fetch_ok ? kAfterSuccess : wait_after_failure(), true);
}

std::chrono::milliseconds TrayRefreshLoop::wait_after_failure() {
  if (!starting_retry_) return kAfterFailure;
  const auto delay = *starting_retry_;
  // From 250 ms the waits are 0.25, 0.5, 1, 2, 4, 8 and 16 s. Doubling 16 s gives 32 s, not below
  // 30 s, so the retry is cleared and the following failure waits the full 30 s.
  if (delay * 2 < kAfterFailure) {
    starting_retry_ = delay * 2;
  } else {
    starting_retry_.reset();
  }
  return delay;
}

void TrayRefreshLoop::fault() {
  log::error(config::kAppLogTarget, "tray refresh loop iteration panicked — swallowed to keep the menu bar alive");
  // Nothing is registered with refresh here, so a wake-up does not cut these 5 s short.
  wait(kAfterFault, false);
}

void TrayRefreshLoop::wait(std::chrono::milliseconds delay, bool wakeable) {
  auto self = shared_from_this();
  if (wakeable) {
    // Either the callback is kept for a later notify, or true says that a wake-up is already due;
    // then no timer is set.
    const bool permit = state_->refresh.wait([self] { self->guarded([&self] { self->begin_iteration(); }); });
    if (permit) return begin_iteration();
  }
  pending_ = scheduler_.after(delay, [self] {
    // The timer came first, so the wait on refresh ends too; otherwise a later notify could begin
    // a second iteration beside this one.
    self->state_->refresh.end_wait();
    self->guarded([&self] { self->begin_iteration(); });
  });
}

}  // namespace vorn::desktop::tray
