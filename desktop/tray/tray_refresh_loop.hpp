#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop/auth/api_key_store.hpp"
#include "desktop/background/scheduler.hpp"
#include "desktop/client/ipc_client.hpp"
#include "desktop/runtime/task_runner.hpp"
#include "desktop/tray/menu_state.hpp"
#include "desktop/tray/tray_indicator.hpp"
#include "desktop/tray/tray_rebuild.hpp"

namespace vorn::desktop::tray {

// The blocking calls of an iteration; each runs on the task runner.
struct RefreshCalls {
  std::function<client::IpcResult<ipc::MenuViewModel>()> fetch_menu;
  std::function<client::IpcResult<ipc::Settings>()> fetch_settings;
  std::function<client::IpcResult<std::vector<ipc::TierInfo>>()> fetch_tiers;
  std::function<auth::StoredKey()> read_api_key;
  std::function<client::IpcResult<ipc::KeyStatus>(std::string_view key)> push_api_key;
};

// The calls of the program: the state's client and the stored key, read
// without an unlock prompt (a loop must not raise one every few seconds).
RefreshCalls daemon_refresh_calls(const MenuState& state, std::shared_ptr<const auth::ApiKeyStore> keys);

// Keeps the tray in step with the daemon: fetch the view model, rebuild the
// menu, hand a restarted daemon the stored key, then wait 3 s (30 s after a
// failed fetch, 5 s after a fault) counted from the iteration's end. A
// wake-up ends the 3 s and 30 s waits at once.
//
// The settings (the tiers of the tool rows) are read with every view model
// the daemon gives: a change made anywhere (a window, another program) shows
// at the next tick on every kind of tray, including a legacy one, which
// never says when its menu is about to show. A failed read keeps the tiers
// last read. The tiers (their labels) are read with the first view model
// and again with the first after a failed fetch, as a daemon that was away
// may be another version; a failed read keeps those last read.
//
// When this run started the daemon, it is known to be coming: until a fetch
// first succeeds, the waits after failed fetches grow from 250 ms, doubling,
// to the 30 s, so the tray and the daemon's key do not wait half a minute
// after every login. So it is when a daemon is started again later
// (daemon_starting). A daemon found running gets the 30 s.
//
// The state, the rebuild and the waits live on the main loop; the blocking
// calls go to the runner and post their outcome back. An exception escaping
// any step, on either side, ends only that iteration.
class TrayRefreshLoop : public std::enable_shared_from_this<TrayRefreshLoop> {
 public:
  static constexpr std::chrono::milliseconds kAfterSuccess{3'000};
  static constexpr std::chrono::milliseconds kAfterFailure{30'000};
  static constexpr std::chrono::milliseconds kAfterFault{5'000};
  static constexpr std::chrono::milliseconds kFirstRetryWhileStarting{250};

  enum class Daemon { FoundOrAbsent, StartedByThisRun };

  // `indicator` answers the tray icon, or null while there is none.
  // `scheduler` and `runner` must outlive the loop.
  TrayRefreshLoop(std::shared_ptr<MenuState> state, RefreshCalls calls, std::function<TrayIndicator*()> indicator,
                  background::Scheduler& scheduler, runtime::TaskRunner& runner,
                  Daemon daemon = Daemon::FoundOrAbsent);

  // Main thread: the first iteration begins at once.
  void start();
  // Main thread: a daemon was started again. The wait ends at once, and the
  // waits after failed fetches grow from 250 ms again until one succeeds.
  void daemon_starting();

 private:
  struct Iteration;

  void begin_iteration();
  void fetched(const std::shared_ptr<Iteration>& it, client::IpcResult<ipc::MenuViewModel> answer);
  void take_settings_and_tiers(const Iteration& it);
  void repush_key(const std::shared_ptr<Iteration>& it);
  void finish(const std::shared_ptr<Iteration>& it);
  void fault();
  void wait(std::chrono::milliseconds delay, bool wakeable);
  std::chrono::milliseconds wait_after_failure();

  // Runs `step` on the runner; its outcome, or its escape, comes back to the
  // main loop.
  void off_main(std::function<std::function<void()>()> step);
  // Runs `step` here, turning an escape into a fault.
  void guarded(const std::function<void()>& step);

  std::shared_ptr<MenuState> state_;
  RefreshCalls calls_;
  std::function<TrayIndicator*()> indicator_;
  background::Scheduler& scheduler_;
  runtime::TaskRunner& runner_;
  TrayRebuild rebuild_;

  // Carried from one completed iteration to the next.
  bool previous_fetch_ok_ = false;
  // The next wait after a failed fetch while the started daemon comes up;
  // none once a fetch succeeded or the waits reached 30 s.
  std::optional<std::chrono::milliseconds> starting_retry_;
  std::optional<std::uint64_t> fingerprint_;
  std::unique_ptr<background::ScheduledCall> pending_;
};

}  // namespace vorn::desktop::tray
