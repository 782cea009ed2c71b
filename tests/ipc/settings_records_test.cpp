/*
 * Checks how the settings records turn into JSON text and back, and which tier and data-sharing
 * answer a tool gets from them. The round trip and the lookup tests use one filled record,
 * chosen(), while the change test goes through a table of cases.
 */
#include <string>

#include <gtest/gtest.h>

#include "ipc/settings_records.hpp"

namespace vorn::ipc {
namespace {

// Each of the six stored fields gets a value other than its default, so one lost in writing or
// reading breaks the comparison.
Settings chosen() {
  Settings s;
  s.cost_cap_daily_usd = 2.5;
  s.default_tier = "vorn-standard";
  s.tool_tier_overrides = {{"codex", "vorn-fast"}};
  s.tool_data_share = {{"cursor", false}};
  s.telemetry_enabled = true;
  s.update_channel = "beta";
  return s;
}

TEST(SettingsRecords, TheStoredRecordComesBackByteForByte) {
  for (const Settings& s : {Settings{}, chosen()}) {
    const std::string text = to_json(s);
    auto read = read_json<Settings>(text);
    ASSERT_TRUE(read) << read.error().message() << " reading " << text;
    EXPECT_EQ(*read, s);
    EXPECT_EQ(to_json(*read), text);
  }
  EXPECT_EQ(to_json(Settings{}),
            R"({"cost_cap_daily_usd":null,"default_tier":null,"tool_tier_overrides":{},"tool_data_share":{},)"
            R"("telemetry_enabled":false,"update_channel":"stable"})");
}

TEST(SettingsRecords, AChangeWritesOnlyWhatItNames) {
  struct Case {
    const char* name;
    SettingsChange change;
    const char* json;
  };
  // An empty optional given on purpose must be written as null, while a field left unset must not
  // appear at all.
  const std::vector<Case> cases = {
      {"nothing", {}, "{}"},
      {"no cap", {.cost_cap_daily_usd = std::optional<double>{}}, R"({"cost_cap_daily_usd":null})"},
      {"a cap", {.cost_cap_daily_usd = std::optional<double>{5.0}}, R"({"cost_cap_daily_usd":5.0})"},
      {"no default tier", {.default_tier = std::optional<std::string>{}}, R"({"default_tier":null})"},
      {"an override dropped", {.tool_tier_overrides = {{"codex", std::nullopt}}}, R"({"tool_tier_overrides":{"codex":null}})"},
      {"sharing", {.tool_data_share = {{"cline", true}}}, R"({"tool_data_share":{"cline":true}})"},
      {"channel", {.update_channel = "beta"}, R"({"update_channel":"beta"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_json(c.change), c.json);
  }
}

TEST(SettingsRecords, WhatARequestOfEachToolIsGiven) {
  Settings s = chosen();
  EXPECT_EQ(s.tier_for("codex"), "vorn-fast");
  EXPECT_EQ(s.tier_for("cline"), "vorn-standard");
  // With no override for cline and no default tier left, there is no tier to give.
  s.default_tier.reset();
  EXPECT_FALSE(s.tier_for("cline"));
  EXPECT_FALSE(s.shares_data("cursor"));
  EXPECT_TRUE(s.shares_data("codex"));
}

}  // namespace
}  // namespace vorn::ipc
