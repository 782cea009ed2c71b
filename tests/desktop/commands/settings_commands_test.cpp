// The settings commands against the real vorn-daemon: each changes the
// stored record and answers it as stored.
#include <gtest/gtest.h>

#include "manifest/manifest.hpp"
#include "tests/desktop/commands/daemon_fixtures.hpp"

namespace vorn::desktop::commands::test {
namespace {

using Json = nlohmann::ordered_json;

// Parses an expected answer into the type the replies are compared with. The line breaks and
// indentation inside the raw strings are only white space between members, so they do not affect a
// comparison.
Json record(const char* text) { return Json::parse(text); }

// The members are built in the order they stand: the daemon needs the scratch home and the
// upstream's address, and the desktop needs the daemon's address. Destruction runs the other way,
// so the desktop goes before the daemon it talks to.
class SettingsCommands : public ::testing::Test {
 protected:
  testkit::ScratchHome home;
  // Stands before `daemon`, so the variable is already dealt with when the daemon is constructed.
  testkit::ScopedEnv no_env_key{"VORN_API_KEY", std::nullopt};
  testkit::FakeUpstream upstream;
  RealDaemon daemon{home, upstream.base_url()};
  Harness desktop{state_for(daemon.base())};
};

TEST_F(SettingsCommands, EachChangesTheStoredRecordAndAnswersIt) {
  // The starting point, read before any change. The reset at the end of the test must bring back
  // exactly these six values.
  EXPECT_EQ(desktop.call("get_settings", Json::object()).value,
            record(R"({"cost_cap_daily_usd":null,"default_tier":null,"tool_tier_overrides":{},"tool_data_share":{},
                       "telemetry_enabled":false,"update_channel":"stable"})"));
  struct Row {
    const char* command;
    Json payload;
    const char* answer;  // none: the dispatcher refuses the arguments
  };
  // The rows build on each other and cannot be reordered: each answer is the whole record, with
  // the effects of all earlier rows. The cap of 2.5, for example, stays in every later answer
  // until the row that sends set_cost_cap an empty object turns it back to null. Setting an
  // override to null or sharing to true removes the tool's member instead of storing that value,
  // so both maps end as {}.
  const std::vector<Row> rows = {
      {"set_default_tier", {{"tier", "vorn-fast"}},
       R"({"cost_cap_daily_usd":null,"default_tier":"vorn-fast","tool_tier_overrides":{},"tool_data_share":{},
           "telemetry_enabled":false,"update_channel":"stable"})"},
      {"set_default_tier", {{"tier", nullptr}}, nullptr},
      {"set_cost_cap", {{"usdPerDay", 2.5}},
       R"({"cost_cap_daily_usd":2.5,"default_tier":"vorn-fast","tool_tier_overrides":{},"tool_data_share":{},
           "telemetry_enabled":false,"update_channel":"stable"})"},
      {"set_cost_cap", {{"usdPerDay", "5"}}, nullptr},
      {"set_tool_tier_override", {{"toolId", "codex"}, {"tier", "vorn-reasoning"}},
       R"({"cost_cap_daily_usd":2.5,"default_tier":"vorn-fast","tool_tier_overrides":{"codex":"vorn-reasoning"},
           "tool_data_share":{},"telemetry_enabled":false,"update_channel":"stable"})"},
      {"set_tool_data_share", {{"toolId", "cursor"}, {"allow", false}},
       R"({"cost_cap_daily_usd":2.5,"default_tier":"vorn-fast","tool_tier_overrides":{"codex":"vorn-reasoning"},
           "tool_data_share":{"cursor":false},"telemetry_enabled":false,"update_channel":"stable"})"},
      {"set_tool_data_share", {{"toolId", "cursor"}, {"allow", "no"}}, nullptr},
      {"set_telemetry", {{"enabled", true}},
       R"({"cost_cap_daily_usd":2.5,"default_tier":"vorn-fast","tool_tier_overrides":{"codex":"vorn-reasoning"},
           "tool_data_share":{"cursor":false},"telemetry_enabled":true,"update_channel":"stable"})"},
      {"set_telemetry", {{"enabled", 1}}, nullptr},
      {"set_update_channel", {{"channel", "beta"}},
       R"({"cost_cap_daily_usd":2.5,"default_tier":"vorn-fast","tool_tier_overrides":{"codex":"vorn-reasoning"},
           "tool_data_share":{"cursor":false},"telemetry_enabled":true,"update_channel":"beta"})"},
      // Absent or null: no cap, no override, sharing again.
      {"set_cost_cap", Json::object(),
       R"({"cost_cap_daily_usd":null,"default_tier":"vorn-fast","tool_tier_overrides":{"codex":"vorn-reasoning"},
           "tool_data_share":{"cursor":false},"telemetry_enabled":true,"update_channel":"beta"})"},
      {"set_tool_tier_override", {{"toolId", "codex"}, {"tier", nullptr}},
       R"({"cost_cap_daily_usd":null,"default_tier":"vorn-fast","tool_tier_overrides":{},
           "tool_data_share":{"cursor":false},"telemetry_enabled":true,"update_channel":"beta"})"},
      {"set_tool_data_share", {{"toolId", "cursor"}, {"allow", true}},
       R"({"cost_cap_daily_usd":null,"default_tier":"vorn-fast","tool_tier_overrides":{},"tool_data_share":{},
           "telemetry_enabled":true,"update_channel":"beta"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " " + row.payload.dump());
    const Reply reply = desktop.call(row.command, row.payload);
    // A refused row has no record to compare, and `record` must not be given a null pointer. That
    // nothing was stored shows in the next accepted row: after the cap "5" is refused, the
    // following answer still has 2.5.
    if (!row.answer) {
      EXPECT_EQ(reply.kind, Reply::Kind::Rejected) << describe(reply);
      continue;
    }
    ASSERT_EQ(reply.kind, Reply::Kind::Result) << describe(reply);
    EXPECT_EQ(reply.value, record(row.answer));
    // Asks again, so that a command which only echoed its argument without storing it would fail
    // here.
    EXPECT_EQ(desktop.call("get_settings", Json::object()).value, record(row.answer));
  }
  // Reads the file itself, past the daemon and its answers. The tier comes from the first row and
  // the channel from the last change to it, so early and late writes both have to be on disk.
  auto stored = manifest::read_manifest_file(home.vorn() / "manifest.json");
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->settings.default_tier, "vorn-fast");
  EXPECT_EQ(stored->settings.update_channel, "beta");

  // The daemon's refusal reaches the page unchanged.
  const Reply refused = desktop.call("set_update_channel", {{"channel", "nightly"}});
  // "nightly" is text and so passes the argument check. The daemon turns it down, which gives
  // Error, where a value of the wrong type gives Rejected.
  EXPECT_EQ(refused.kind, Reply::Kind::Error);
  EXPECT_EQ(refused.value, error_value(ipc::IpcError::bad_request(
                               "invalid settings: `update_channel` must be one of stable, beta")));

  const Reply reset = desktop.call("reset_settings", Json::object());
  ASSERT_EQ(reset.kind, Reply::Kind::Result) << describe(reset);
  // The same record as at the start, although tier, telemetry and channel were all changed at this
  // point.
  EXPECT_EQ(reset.value, record(R"({"cost_cap_daily_usd":null,"default_tier":null,"tool_tier_overrides":{},
                                    "tool_data_share":{},"telemetry_enabled":false,"update_channel":"stable"})"));
  // Checked once at the end, so it covers every call above, the refused ones and the reset
  // included.
  EXPECT_TRUE(desktop.app.calls().empty()) << "no event";
}

// With no daemon, every change fails with the client's own error, which the
// page tells the user as the service not running.
TEST(SettingsCommandsWithoutDaemon, FailWithTheTransportError) {
  // Built without a state of its own, unlike the fixture's harness, and shared by all the commands
  // below.
  Harness desktop;
  for (const auto& [command, payload] : std::vector<std::pair<const char*, Json>>{
           {"get_settings", Json::object()},
           {"set_default_tier", {{"tier", "vorn-fast"}}},
           {"set_telemetry", {{"enabled", true}}},
           {"reset_settings", Json::object()}}) {
    SCOPED_TRACE(command);
    const Reply reply = desktop.call(command, payload);
    ASSERT_EQ(reply.kind, Reply::Kind::Error);
    EXPECT_EQ(reply.value["code"], "internal");
    // Only the start of the message is compared; the address that follows the parenthesis is left
    // open.
    EXPECT_TRUE(reply.value["message"].get<std::string>().starts_with("error sending request for url (")) << describe(reply);
  }
}

}  // namespace
}  // namespace vorn::desktop::commands::test
