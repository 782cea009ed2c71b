// When the rebuild sets a new menu, and which menus it keeps.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/siphash.hpp"
#include "desktop/tray/tray_rebuild.hpp"
#include "tests/desktop/tray/fake_indicator.hpp"

namespace vorn::desktop::tray {
namespace {

// Spend is a member the fingerprint covers, so two different amounts stand for two different menus
// and equal amounts for the same one.
ipc::MenuViewModel model(double spend) {
  ipc::MenuViewModel m;
  m.spend_today_usd = spend;
  return m;
}

// Drives the rebuild without a refresh loop. `last` is carried from call to call as the loop would
// do it, and stays empty until a menu has really been set.
class TrayRebuildTest : public ::testing::Test {
 protected:
  // One refresh-loop iteration's worth: the fetch outcome, then the rebuild.
  std::expected<void, std::string> fetched(std::optional<ipc::MenuViewModel> answer) {
    // Set for a failed fetch too: this is what separates "offline" from "nothing fetched yet",
    // when no menu is due.
    state.refreshed_once = true;
    // A failed fetch keeps the old snapshot, which the offline menu needs for its "Last seen"
    // line.
    if (answer) state.latest = std::move(answer);
    // `has_value()` still holds after the move above: a moved-from optional stays engaged, only
    // its content is gone.
    return rebuild.rebuild(&indicator, state, last, answer.has_value());
  }
  std::expected<void, std::string> failed() { return fetched(std::nullopt); }

  MenuState state{client::IpcClient({"http://127.0.0.1:9"})};
  FakeIndicator indicator;
  TrayRebuild rebuild;
  std::optional<std::uint64_t> last;
};

TEST_F(TrayRebuildTest, NothingWithoutAnIconOrBeforeTheFirstFetch) {
  state.latest = model(1);
  // A missing icon is no error, but it must leave `last` empty, or the first menu would count as
  // already set once an icon exists.
  ASSERT_TRUE(rebuild.rebuild(nullptr, state, last, true));
  EXPECT_FALSE(last);

  // `refreshed_once` is still false here, so even the offline menu has to wait.
  state.latest.reset();
  ASSERT_TRUE(rebuild.rebuild(&indicator, state, last, false));
  EXPECT_EQ(indicator.sets, 0);
  EXPECT_FALSE(last);
}

TEST_F(TrayRebuildTest, FirstFailedFetchSetsTheBareOfflineMenu) {
  ASSERT_TRUE(failed());
  ASSERT_TRUE(indicator.current);
  // Seven entries are the offline menu without any last seen figures, since no snapshot was ever
  // fetched.
  EXPECT_EQ(indicator.current->tree.size(), 7u);
  EXPECT_EQ(indicator.current->tree[0].id, "tray.offline");
}

TEST_F(TrayRebuildTest, UncoveredMembersDoNotRebuild) {
  ASSERT_TRUE(fetched(model(1)));
  ASSERT_EQ(indicator.sets, 1);
  // Build time, the outer `paused` and the uptime change here, and none of them is part of the
  // fingerprint. Otherwise the growing uptime alone would set a new menu on each fetch.
  ipc::MenuViewModel later = model(1);
  later.built_at += std::chrono::seconds(3);
  later.paused = true;
  later.status.uptime_secs += 3;
  ASSERT_TRUE(fetched(later));
  EXPECT_EQ(indicator.sets, 1);
  EXPECT_EQ(rebuild.kept(), 1u);

  // The unread count is covered, so this one change is enough for a second set.
  later.unread_notifications = 2;
  ASSERT_TRUE(fetched(later));
  EXPECT_EQ(indicator.sets, 2);
}

// Sets run 1 for the first answer, 2 for the first failure, still 2 for the next two failures, and
// 3 for the answer after them. That last snapshot equals the first one; the change of mode is what
// sets it.
TEST_F(TrayRebuildTest, OnlineOfflineOnlineEachSetsAndAnOutageSetsOnce) {
  ASSERT_TRUE(fetched(model(1.5)));
  ASSERT_TRUE(failed());
  ASSERT_TRUE(failed());
  ASSERT_TRUE(failed());
  EXPECT_EQ(indicator.sets, 2);
  EXPECT_EQ(indicator.current->tree[3].text, "Last seen: $1.50 today  +$0.00 saved");
  ASSERT_TRUE(fetched(model(1.5)));
  EXPECT_EQ(indicator.sets, 3);
  EXPECT_EQ(indicator.current->tree[0].id, "tray.header");
}

// The offline menu changes when the desktop stops starting the daemon, and
// back when it starts it again; a daemon that answers shows the full menu.
TEST_F(TrayRebuildTest, AStoppedServiceSetsItsOwnOfflineMenu) {
  ASSERT_TRUE(failed());
  EXPECT_EQ(indicator.current->tree[1].text, "Reconnecting…");
  // Flipping the flag changes the offline menu once: the first failure after it sets menu 2, the
  // second finds nothing new.
  state.service_stopped = true;
  ASSERT_TRUE(failed());
  ASSERT_TRUE(failed());
  EXPECT_EQ(indicator.sets, 2);
  EXPECT_EQ(indicator.current->tree[1].text, "It keeps stopping, so it is not started again by itself");
  EXPECT_EQ(indicator.current->tree[2].id, "tray.offline.start_again");
  state.service_stopped = false;
  ASSERT_TRUE(failed());
  EXPECT_EQ(indicator.sets, 3);
  EXPECT_EQ(indicator.current->tree[1].text, "Reconnecting…");
  // The flag matters only offline; with an answer the full menu is shown even while it is set.
  state.service_stopped = true;
  ASSERT_TRUE(fetched(model(1)));
  EXPECT_EQ(indicator.current->tree[0].id, "tray.header");
}

TEST_F(TrayRebuildTest, ChangedTiersRebuildOnlyTheFullMenu) {
  ipc::MenuViewModel with_codex = model(1);
  with_codex.tools.push_back({std::nullopt, "codex", ipc::ToolStatus::Routed, std::nullopt});
  ASSERT_TRUE(fetched(with_codex));
  state.settings.tool_tier_overrides["codex"] = "vorn-fast";
  ASSERT_TRUE(fetched(with_codex));
  EXPECT_EQ(indicator.sets, 2);
  // The override is known but `state.tiers` is still empty, so the entry has no label to show for
  // it.
  EXPECT_EQ(indicator.current->tree[8].text, "    Tier ▾");
  // The daemon's labels, once read, name the tiers.
  state.tiers = {{"vorn-fast", "Sprint", "", false}};
  ASSERT_TRUE(fetched(with_codex));
  EXPECT_EQ(indicator.sets, 3);
  EXPECT_EQ(indicator.current->tree[8].text, "    Tier · Sprint ▾");
  state.settings.default_tier = "vorn-reasoning";
  ASSERT_TRUE(fetched(with_codex));
  EXPECT_EQ(indicator.sets, 4);

  // Offline, the menu shows no tiers: a change sets nothing.
  ASSERT_TRUE(failed());
  // The offline set was number 5; neither the cleared override nor the new label may add a sixth.
  state.settings.tool_tier_overrides.clear();
  state.tiers[0].label = "Sprinter";
  ASSERT_TRUE(failed());
  EXPECT_EQ(indicator.sets, 5);
}

// A refused set must leave no trace: with `last` filled, the same model would look unchanged on
// the next call and the menu would never appear.
TEST_F(TrayRebuildTest, FailedSetIsRetriedByTheNextCall) {
  indicator.fail_next_set = true;
  auto first = fetched(model(1));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "set refused");
  EXPECT_FALSE(last);
  EXPECT_EQ(rebuild.kept(), 0u);
  ASSERT_TRUE(fetched(model(1)));
  EXPECT_EQ(indicator.sets, 1);
}

TEST_F(TrayRebuildTest, SevenChangesKeepTheSixNewest) {
  // Spends 0 to 6 give seven different fingerprints and so seven sets.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(fetched(model(i)));
  EXPECT_EQ(indicator.sets, 7);
  EXPECT_EQ(rebuild.kept(), 6u);
  // The indicator holds the current menu too; only the first is gone.
  EXPECT_TRUE(indicator.built[0].expired());
  // `built` watches the menus without owning them, so an entry that hasn't expired is one still
  // held by the rebuild or the indicator.
  EXPECT_TRUE(std::ranges::none_of(indicator.built.begin() + 1, indicator.built.end(),
                                   [](const auto& menu) { return menu.expired(); }));
}

// Pins the exact bytes that are hashed: a mode byte, 0 for full and 1 for offline, then the JSON
// with its keys sorted, then 0xFF.
TEST(MenuFingerprint, HashesModeSortedCoveredMembersAndEndByte) {
  ipc::MenuViewModel m;
  m.spend_today_usd = 1.5;
  m.account_email = "a@b";
  m.paused = true;
  const std::string text =
      R"({"account_email":"a@b","last_route":null,"requests_today":null,"savings_today_usd":0.0,"spend_today_usd":1.5,)"
      R"("status":{"api_key_configured":false,"daemon_version":"","ipc_version":"","listen_port":0,"paused":false,)"
      R"("proxy_state":"running","upstream_base":""},"tools":[],"unread_notifications":0})";
  EXPECT_EQ(menu_fingerprint(TrayMode::Full, &m), core::siphash13(std::string(1, '\0') + text + "\xFF"));
  EXPECT_EQ(menu_fingerprint(TrayMode::Offline, &m), core::siphash13("\x01" + text + "\xFF"));
  // Of the daily cap only whether it holds, which the menu shows.
  m.daily_cap = ipc::DailyCapStanding{5.0, 1.5, {}, false};
  // A cap that isn't reached leaves the text as it was: the key is absent, not false, and the
  // amounts 5.0 and 1.5 don't count.
  EXPECT_EQ(menu_fingerprint(TrayMode::Full, &m), core::siphash13(std::string(1, '\0') + text + "\xFF"));
  m.daily_cap->reached = true;
  std::string reached = text;
  // Inserted before `last_route` to keep the keys sorted: `account_email`, `daily_cap_reached`,
  // `last_route`.
  reached.insert(reached.find(R"("last_route")"), R"("daily_cap_reached":true,)");
  EXPECT_EQ(menu_fingerprint(TrayMode::Full, &m), core::siphash13(std::string(1, '\0') + reached + "\xFF"));
  // Without a snapshot a zero byte follows the mode and no end byte is added. The length 2 is
  // given because the zero would otherwise end the literal.
  EXPECT_EQ(menu_fingerprint(TrayMode::Offline, nullptr), core::siphash13(std::string("\x01\0", 2)));
}

TEST(MenuFingerprint, ModeAndSnapshotPresenceMatter) {
  const ipc::MenuViewModel m = model(2);
  const auto full = menu_fingerprint(TrayMode::Full, &m);
  EXPECT_EQ(full, menu_fingerprint(TrayMode::Full, &m));
  EXPECT_NE(full, menu_fingerprint(TrayMode::Offline, &m));
  // Offline with and without a snapshot are different menus, one with last seen figures and one
  // without.
  EXPECT_NE(menu_fingerprint(TrayMode::Offline, &m), menu_fingerprint(TrayMode::Offline, nullptr));
}

}  // namespace
}  // namespace vorn::desktop::tray
