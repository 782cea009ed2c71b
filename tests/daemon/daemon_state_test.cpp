/*
 * Checks that copies of a daemon state act on the same parts, that the notification store counts
 * and acknowledges entries by id, and that the fixed fallback folder is used only when it is
 * private. The store tests run over entries built in memory, and the order of their calls matters
 * because an acknowledgement changes the counts read after it. Each folder case gets a temporary
 * directory of its own, so what one leaves behind can't decide the next.
 */
#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "core/platform/private_folder.hpp"
#include "daemon/state/daemon_state.hpp"
#include "daemon/state/store_fallback.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon {
namespace {

DaemonState make_state(std::string key) {
  return DaemonState::create(ProxyConfig{"https://up.example", std::move(key), 7878}, nullptr, LogRing::create(),
                             "token");
}

// The tail is at most the last four bytes, moved forward when they would begin inside a UTF-8
// character. In the fifth key those bytes are c3 a9 and two letters, so all four stay; in the
// sixth they begin at a9, the second half of the character, which is dropped and leaves zzz.
TEST(DaemonState, ApiKeyTail) {
  struct Case {
    std::string key;
    std::optional<std::string> tail;
  };
  for (const Case& c : std::vector<Case>{{"", std::nullopt},
                                         {"abc", "abc"},
                                         {"abcd", "abcd"},
                                         {"vk-1234567", "4567"},
                                         {"vk-1\xc3\xa9zz", "\xc3\xa9zz"},
                                         {"vk-1\xc3\xa9zzz", "zzz"}}) {
    EXPECT_EQ(make_state(c.key).api_key_tail(), c.tail) << c.key;
  }
}

TEST(DaemonState, CopiesShareEverything) {
  DaemonState a = make_state("");
  // Copied before the writes, so what is read through a afterwards can only come from parts both
  // hold.
  DaemonState b = a;
  b.proxy_config->write([](ProxyConfig& c) { c.api_key = "vk-shared-key"; });
  b.proxy_state->set(ProxyState::Stopped);
  b.counters->requests_total += 3;
  EXPECT_EQ(a.api_key_tail(), "-key");
  EXPECT_EQ(a.proxy_state->get(), ProxyState::Stopped);
  EXPECT_EQ(a.counters->requests_total.load(), 3u);
  EXPECT_EQ(a.version, core::build::kVersion);
  EXPECT_EQ(*a.ipc_token, "token");
  ASSERT_TRUE(a.activity);
  EXPECT_EQ(a.notifications->unread_count(), 0u);

  // A release at zero stays at zero, where a plain unsigned decrement would wrap round. From 2,
  // one release leaves 1, read through b.
  a.counters->release_in_flight();
  EXPECT_EQ(a.counters->in_flight.load(), 0u);
  a.counters->in_flight += 2;
  a.counters->release_in_flight();
  EXPECT_EQ(b.counters->in_flight.load(), 1u);
  EXPECT_EQ(proxy_state_name(ProxyState::Restarting), "restarting");
}

NotificationEntry entry(std::string id, bool read = false) {
  NotificationEntry e;
  e.id = std::move(id);
  e.kind = NotificationKind::DriftDetected;
  e.read = read;
  return e;
}

TEST(NotificationStore, EmptyStoreFindsNothing) {
  NotificationStore store;
  EXPECT_EQ(store.unread_count(), 0u);
  EXPECT_TRUE(store.list(false).empty());
  EXPECT_TRUE(store.list(true).empty());
  EXPECT_FALSE(store.mark_read("n1"));
  EXPECT_EQ(store.mark_all_read(), 0u);
}

TEST(NotificationStore, AcknowledgesFirstMatchAndAll) {
  NotificationStore store({entry("dup"), entry("dup"), entry("x", true), entry("y")});
  EXPECT_EQ(store.unread_count(), 3u);
  auto marked = store.mark_read("dup");
  ASSERT_TRUE(marked);
  EXPECT_TRUE(marked->read);
  const auto listed = store.list(false);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_TRUE(listed[0].read);
  EXPECT_FALSE(listed[1].read);
  // The search stops at the first dup even though it is already read, so the second stays unread.
  // With y that leaves two for mark_all_read, which returns how many entries it changed.
  EXPECT_TRUE(store.mark_read("dup")->read);
  EXPECT_EQ(store.list(false)[1].read, false);
  EXPECT_EQ(store.list(true).size(), 2u);

  EXPECT_EQ(store.mark_all_read(), 2u);
  EXPECT_TRUE(store.list(true).empty());
  EXPECT_EQ(store.mark_all_read(), 0u);
  EXPECT_EQ(notification_kind_name(NotificationKind::SavingsMilestone), "savings_milestone");
}

TEST(StoreFallback, UsesTheFixedFolderOnlyWhenPrivate) {
  namespace fs = std::filesystem;
  // The prefix is 21 characters long and 64 more must follow; only their number is checked.
  const auto fresh_name = [](const fs::path& chosen) {
    const std::string name = chosen.filename().string();
    return name.starts_with("vorn-daemon-fallback-") && name.size() == 21 + 64;
  };
  {
    testkit::TempDir temp;
    const auto chosen = choose_fallback_folder(temp.path());
    EXPECT_EQ(chosen, temp.path() / "vorn-daemon-fallback");
    EXPECT_TRUE(core::platform::is_private_folder(chosen));
    EXPECT_EQ(choose_fallback_folder(temp.path()), chosen);  // reused
  }
  {
    testkit::TempDir temp;
    fs::create_directory(temp.path() / "vorn-daemon-fallback");
    // Set explicitly, since the mode of a new directory depends on the umask. 0755 lets others
    // read the folder, which is enough to pass it over.
    fs::permissions(temp.path() / "vorn-daemon-fallback", fs::perms(0755));
    const auto chosen = choose_fallback_folder(temp.path());
    EXPECT_TRUE(fresh_name(chosen)) << chosen;
    EXPECT_TRUE(core::platform::is_private_folder(chosen));
  }
  {
    testkit::TempDir temp;
    fs::create_directory(temp.path() / "elsewhere");
    // The link's target is itself 0700, so the link alone is what rules the name out.
    fs::permissions(temp.path() / "elsewhere", fs::perms(0700));
    fs::create_directory_symlink(temp.path() / "elsewhere", temp.path() / "vorn-daemon-fallback");
    EXPECT_TRUE(fresh_name(choose_fallback_folder(temp.path())));
  }
  {
    testkit::TempDir temp;
    testkit::write_file(temp.path() / "vorn-daemon-fallback", "not a folder");
    EXPECT_TRUE(fresh_name(choose_fallback_folder(temp.path())));
  }
}

}  // namespace
}  // namespace vorn::daemon
