// The refresh loop hands the key stored in the real Secret Service to a
// daemon that has none. Run by tests/desktop/secret-service-session keyring.
#include <gtest/gtest.h>

#include <atomic>

#include "core/build_config.hpp"
#include "desktop/auth/secret_service_store.hpp"
#include "tests/desktop/tray/loop_fixture.hpp"

namespace vorn::desktop::tray {
namespace {

const std::string kKey = "vk-repush0123456789abcdef";
constexpr char kRepushed[] = "info vorn_desktop::menu_state: re-pushed account key to daemon (self-heal after restart)";
constexpr char kRefused[] = "warning vorn_desktop::menu_state: failed to re-push account key to daemon error=";

// Each test here starts and ends with nothing stored, since the key lives in the session's real
// Secret Service and would otherwise be found by the next test.
class KeyRepush : public LoopFixture {
 protected:
  KeyRepush() { EXPECT_TRUE(keys->delete_api_key()); }
  ~KeyRepush() override { EXPECT_TRUE(keys->delete_api_key()); }

  // Counts each attempt in posts before the real push runs, so refused keys count too.
  void start_counting_loop() {
    RefreshCalls with = calls(keys);
    // The init-capture copies the real push before the assignment replaces it, so the wrapper does
    // not call itself.
    with.push_api_key = [this, push = with.push_api_key](std::string_view key) {
      ++posts;
      return push(key);
    };
    start_loop(std::move(with));
  }
  void expect_no_line_holds(const std::string& key) {
    for (const auto& line : logs.lines()) EXPECT_EQ(line.find(key), std::string::npos) << line;
    EXPECT_EQ(daemon->out().find(key), std::string::npos);
  }

  std::shared_ptr<const auth::ApiKeyStore> keys = std::make_shared<auth::ApiKeyStore>(
      std::make_shared<auth::SecretServiceStore>(core::build::kAppId));
  std::atomic<int> posts = 0;
};

TEST_F(KeyRepush, ARestartedDaemonGetsTheStoredKeyOnce) {
  ASSERT_TRUE(keys->write_api_key(kKey));
  start_daemon();
  start_counting_loop();
  run_iterations(3);
  // The daemon has a key after the first push, so iterations two and three send nothing.
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(logs.count(kRepushed), 1u);
  const auto status = state->ipc.key_status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->configured);

  // Restarted, it has no key again: one more POST.
  stop_daemon();
  start_daemon();
  // run_iterations counts from the loop's start, so 6 means three more iterations.
  run_iterations(6);
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(logs.count(kRepushed), 2u);
  EXPECT_TRUE(state->ipc.key_status()->configured);
  expect_no_line_holds(kKey);
}

TEST_F(KeyRepush, NothingStoredSendsAndLogsNothing) {
  start_daemon();
  start_counting_loop();
  run_iterations(3);
  EXPECT_EQ(posts, 0);
  // Matches any line of this target, so neither the info nor the warning may appear.
  EXPECT_EQ(logs.count("vorn_desktop::menu_state"), 0u);
  EXPECT_FALSE(state->ipc.key_status()->configured);
}

TEST_F(KeyRepush, AKeyTheDaemonRefusesWarnsInEveryIteration) {
  const std::string misshapen = "not-a-vorn-key-but-long-enough";
  ASSERT_TRUE(keys->write_api_key(misshapen));
  start_daemon();
  start_counting_loop();
  run_iterations(3);
  // A refused key leaves the daemon without one, so each of the three iterations tries and warns
  // again.
  EXPECT_EQ(posts, 3);
  EXPECT_EQ(logs.count(kRefused), 3u) << testing::PrintToString(logs.lines());
  EXPECT_EQ(logs.count("error=invalid_api_key: "), 3u);
  expect_no_line_holds(misshapen);
}

}  // namespace
}  // namespace vorn::desktop::tray
