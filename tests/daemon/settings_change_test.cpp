/*
 * Checks how a partial settings change is applied to stored settings: fields the change omits keep
 * their values, maps are merged tool by tool, and an empty value clears what it names.
 */
#include <optional>

#include <gtest/gtest.h>

#include "daemon/settings/settings_change.hpp"

namespace vorn::daemon {
namespace {

using manifest::Settings;

TEST(SettingsChange, AChangeLeavesWhatItDoesNotName) {
  Settings before;
  before.cost_cap_daily_usd = 2.5;
  before.default_tier = "vorn-standard";
  before.tool_tier_overrides = {{"codex", "vorn-fast"}};
  before.tool_data_share = {{"cursor", false}};
  before.telemetry_enabled = true;
  before.update_channel = "beta";
  EXPECT_EQ(apply_settings_change(before, {}), before);

  // An empty optional given for the cap clears it, where leaving the member out would have kept
  // 2.5. In the tier map a nullopt removes codex while cline is added beside it.
  Settings after = apply_settings_change(before, {.cost_cap_daily_usd = std::optional<double>{},
                                                  .tool_tier_overrides = {{"codex", std::nullopt}, {"cline", "vorn-auto"}},
                                                  .tool_data_share = {{"cursor", true}, {"aider", false}},
                                                  .telemetry_enabled = false});
  EXPECT_FALSE(after.cost_cap_daily_usd);
  EXPECT_EQ(after.default_tier, "vorn-standard");
  EXPECT_EQ(after.tool_tier_overrides, (decltype(after.tool_tier_overrides){{"cline", "vorn-auto"}}));
  // Sharing again leaves the map: a tool not listed shares.
  EXPECT_EQ(after.tool_data_share, (decltype(after.tool_data_share){{"aider", false}}));
  EXPECT_FALSE(after.telemetry_enabled);
  EXPECT_EQ(after.update_channel, "beta");
}

}  // namespace
}  // namespace vorn::daemon
