#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/glib/main_context.hpp"
#include "desktop/tray/tray_refresh_loop.hpp"
#include "tests/desktop/background/manual_scheduler.hpp"
#include "tests/desktop/tray/fake_indicator.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::tray {

using background::pump_until;

// The refresh loop on a manual clock against the real vorn-daemon in a
// scratch home, with a fake tray icon. Records when each iteration's fetch
// began, in manual time.
class LoopFixture : public ::testing::Test {
 protected:
  using Time = background::ManualScheduler::Time;

  ~LoopFixture() override { stop_loop(); }

  void start_daemon(std::vector<std::string> extra = {}) {
    daemon.reset();
    std::vector<std::string> args{"--port", std::to_string(port), "--upstream", upstream.base_url()};
    args.insert(args.end(), extra.begin(), extra.end());
    daemon = std::make_unique<testkit::DaemonProcess>(home.home(), "daemon", args);
    ASSERT_TRUE(daemon->wait_listening())
        << daemon->out() << daemon->err();
  }
  void stop_daemon() {
    if (!daemon) return;
    ::kill(daemon->pid(), SIGTERM);
    daemon->wait_exit();
    daemon.reset();
  }

  // The program's calls, the fetch recorded; without `keys` no key is
  // stored.
  RefreshCalls calls(std::shared_ptr<const auth::ApiKeyStore> keys = nullptr) {
    RefreshCalls real = daemon_refresh_calls(*state, keys);
    real.fetch_menu = [this, fetch = real.fetch_menu] {
      std::function<void()> hook;
      {
        std::lock_guard lock(mutex);
        starts.push_back(scheduler.now());
        hook = std::exchange(before_fetch, nullptr);
      }
      if (hook) hook();
      return fetch();
    };
    if (!keys) real.read_api_key = [] { return auth::StoredKey(std::nullopt); };
    return real;
  }

  void start_loop(RefreshCalls with, TrayRefreshLoop::Daemon daemon = TrayRefreshLoop::Daemon::FoundOrAbsent) {
    loop = std::make_shared<TrayRefreshLoop>(state, std::move(with), [this] { return &indicator; }, scheduler, runner,
                                             daemon);
    loop->start();
  }
  void start_loop() { start_loop(calls()); }

  std::size_t started() {
    std::lock_guard lock(mutex);
    return starts.size();
  }
  // Lets the loop run, moving the manual clock from wait to wait, until `n`
  // iterations have begun and the last one has ended in a wait.
  void run_iterations(std::size_t n) {
    for (;;) {
      ASSERT_TRUE(pump_until([&] { return scheduler.next_due().has_value(); })) << "no wait after iteration";
      if (started() >= n) return;
      scheduler.run_next();
    }
  }
  // Gaps between successive iteration starts, in milliseconds.
  std::vector<long> gaps() {
    std::lock_guard lock(mutex);
    std::vector<long> out;
    for (std::size_t i = 1; i < starts.size(); ++i) {
      out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(starts[i] - starts[i - 1]).count());
    }
    return out;
  }
  void on_next_fetch(std::function<void()> hook) {
    std::lock_guard lock(mutex);
    before_fetch = std::move(hook);
  }
  // A wake posted to the main loop, as a tray action does.
  void post_wake() {
    glib::post_to(nullptr, [state = state] { state->refresh.notify(); });
  }

  // Lets the iteration under way end, then breaks the loop's references to
  // itself so nothing of it outlives the test.
  void stop_loop() {
    if (!loop) return;
    pump_until([&] { return scheduler.next_due().has_value(); });
    scheduler.clear();
    state->refresh.end_wait();
    loop.reset();
  }

  // A new loop on a new state, as at start-up.
  void reset_loop() {
    stop_loop();
    state = std::make_shared<MenuState>(MenuState{state->ipc, {}, {}, false});
    indicator = FakeIndicator{};
    std::lock_guard lock(mutex);
    starts.clear();
  }

  testkit::ScratchHome home;
  testkit::ScopedEnv no_key{"VORN_API_KEY", std::nullopt};
  testkit::ScopedEnv no_color{"NO_COLOR", "1"};
  testkit::FakeUpstream upstream;
  std::uint16_t port = testkit::free_port();
  std::unique_ptr<testkit::DaemonProcess> daemon;
  std::shared_ptr<MenuState> state =
      std::make_shared<MenuState>(MenuState{client::IpcClient({"http://127.0.0.1:" + std::to_string(port)}), {}, {}, false});
  background::ManualScheduler scheduler;
  runtime::TaskRunner runner;
  FakeIndicator indicator;
  testkit::LogCapture logs;
  std::shared_ptr<TrayRefreshLoop> loop;

  std::mutex mutex;
  std::vector<Time> starts;
  std::function<void()> before_fetch;
};

}  // namespace vorn::desktop::tray
