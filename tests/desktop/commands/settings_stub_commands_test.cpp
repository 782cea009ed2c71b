// The seven settings without a backend.
#include <gtest/gtest.h>

#include "desktop/config/log_targets.hpp"
#include "tests/desktop/commands/command_harness.hpp"
#include "tests/kit/log_capture.hpp"

namespace vorn::desktop::commands {
namespace {

using test::Harness;
using test::Reply;
using Json = nlohmann::ordered_json;

// Each call passes two stages: the arguments are converted first, and only a call that gets
// through reaches the stub, which answers with its fixed error. The rows tell the stages apart by
// kind, Rejected for the first and Error for the second.
TEST(SettingsStubs, ArgumentsFirstThenTheirOwnError) {
  const std::string prefix = "not implemented in CLI1 backend: ";
  struct Row {
    const char* command;
    Json payload;
    std::string message;  // the stub's text; empty: the dispatcher refuses
  };
  // The rows for one command mark where its argument check ends. A null tier is refused by
  // set_default_tier but accepted by set_tool_tier_override, which also takes an absent one. A
  // cost cap may be absent, null, whole, fractional or even -1, since only the type is checked;
  // the text "5" is refused.
  const std::vector<Row> rows = {
      {"set_default_tier", {{"tier", "vorn-fast"}}, "set_default_tier \u2014 CLI4 will land /api/settings"},
      {"set_default_tier", Json::object(), ""},
      {"set_default_tier", {{"tier", nullptr}}, ""},
      {"set_tool_tier_override", {{"toolId", "codex"}, {"tier", "vorn-fast"}},
       "set_tool_tier_override \u2014 CLI4 will land /api/settings"},
      {"set_tool_tier_override", {{"toolId", "codex"}}, "set_tool_tier_override \u2014 CLI4 will land /api/settings"},
      {"set_tool_tier_override", {{"toolId", "codex"}, {"tier", nullptr}},
       "set_tool_tier_override \u2014 CLI4 will land /api/settings"},
      {"set_tool_tier_override", {{"tier", "vorn-fast"}}, ""},
      {"set_cost_cap", Json::object(), "set_cost_cap \u2014 CLI4 will land /api/settings"},
      {"set_cost_cap", {{"usdPerDay", nullptr}}, "set_cost_cap \u2014 CLI4 will land /api/settings"},
      {"set_cost_cap", {{"usdPerDay", 5}}, "set_cost_cap \u2014 CLI4 will land /api/settings"},
      {"set_cost_cap", {{"usdPerDay", 2.5}}, "set_cost_cap \u2014 CLI4 will land /api/settings"},
      {"set_cost_cap", {{"usdPerDay", -1}}, "set_cost_cap \u2014 CLI4 will land /api/settings"},
      {"set_cost_cap", {{"usdPerDay", "5"}}, ""},
      {"set_telemetry", {{"enabled", false}}, "set_telemetry \u2014 pending /api/settings (default off)"},
      {"set_telemetry", {{"enabled", 1}}, ""},
      {"set_launch_at_login", {{"enabled", true}}, "set_launch_at_login \u2014 pending OS-level launch agent wiring"},
      {"set_launch_at_login", {{"enabled", 1}}, ""},
      {"set_update_channel", {{"channel", "beta"}}, "set_update_channel \u2014 pending desktop updater channel wiring"},
      {"set_update_channel", {{"channel", 1}}, ""},
      {"set_tool_data_share", {{"toolId", "codex"}, {"allow", true}},
       "set_tool_data_share \u2014 pending /api/settings"},
      {"set_tool_data_share", {{"toolId", "codex"}}, ""},
      {"set_tool_data_share", {{"toolId", "codex"}, {"allow", "yes"}}, ""},
  };
  Harness harness;
  // Opened before the first call, so the check at the end covers the log lines of every row.
  testkit::LogCapture capture{std::string(config::kCommandsLogTarget)};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.command) + " " + row.payload.dump());
    // The second call must answer just like the first, so a stub may not keep anything that
    // changes its later answers.
    for (int twice = 0; twice < 2; ++twice) {
      const Reply reply = harness.call(row.command, row.payload);
      if (row.message.empty()) {
        EXPECT_EQ(reply.kind, Reply::Kind::Rejected) << describe(reply);
      } else {
        EXPECT_EQ(reply.kind, Reply::Kind::Error) << describe(reply);
        // Compares the whole error record, not only the text: the code is "internal" for every
        // stub, and the shared prefix comes before the command's own message.
        EXPECT_EQ(reply.value, (Json{{"code", "internal"}, {"message", prefix + row.message}}));
      }
    }
  }
  // The rejection names the first argument that failed: `tier` is not looked at.
  EXPECT_NE(harness.call("set_tool_tier_override", {{"tier", 5}}).value.get<std::string>().find("'toolId'"),
            std::string::npos);
  // Neither stage may touch the app or write to the commands' log target, whether the call was
  // refused or answered by the stub.
  EXPECT_TRUE(harness.app.calls().empty());
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace vorn::desktop::commands
