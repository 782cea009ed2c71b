// The window commands against recording windows: each opens or closes its
// window by name and answers a window failure as "window: {text}".
#include <gtest/gtest.h>

#include "tests/desktop/commands/command_harness.hpp"

namespace vorn::desktop::commands {
namespace {

using test::Harness;
using test::Reply;
using Json = nlohmann::ordered_json;

// One command to send and what the recording app should have noted. Both table tests read it: the
// first compares operation and argument, the second uses window to choose which window fails.
struct WindowRow {
  const char* command;
  nlohmann::json payload;
  const char* operation;
  // The bare name given to fail_window, kept apart from argument because that may carry more, as
  // in "shell" against "shell settings".
  const char* window;
  const char* argument;  // the window's name and what it opens on
};

// A row added here is run by both the forwarding test and the failure test. The drift row's id
// holds a slash and a space to show that the id reaches the window call unchanged.
const WindowRow kWindowRows[] = {
    {"open_settings", nlohmann::json::object(), "open_window", "shell", "shell settings"},
    {"open_wizard", nlohmann::json::object(), "open_window", "wizard", "wizard"},
    {"close_wizard", nlohmann::json::object(), "close_window", "wizard", "wizard"},
    {"open_logs", nlohmann::json::object(), "open_window", "logs", "logs"},
    {"open_diagnostics", nlohmann::json::object(), "open_window", "diagnostics", "diagnostics"},
    {"open_routing_inspector", nlohmann::json::object(), "open_window", "inspector", "inspector"},
    {"open_drift_modal", {{"toolId", "co/dex x"}}, "open_window", "drift", "drift co/dex x"},
};

TEST(WindowCommands, EachForwardsToItsOperationInline) {
  for (const WindowRow& row : kWindowRows) {
    SCOPED_TRACE(row.command);
    // A new harness for each row keeps earlier calls out of the record, so the size check below
    // can demand exactly one.
    Harness harness;
    const Reply reply = harness.call(row.command, row.payload);
    EXPECT_TRUE(reply.is_result(nullptr)) << test::describe(reply);
    EXPECT_TRUE(reply.answered_inside_invoke);
    const auto calls = harness.app.calls();
    // ASSERT rather than EXPECT, since calls[0] on an empty list would be undefined behaviour. A
    // failure here leaves the whole test, so later rows do not run.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, row.operation);
    EXPECT_EQ(calls[0].argument, row.argument);
  }
}

TEST(WindowCommands, AWindowFailureIsAnInternalError) {
  for (const WindowRow& row : kWindowRows) {
    SCOPED_TRACE(row.command);
    Harness harness;
    harness.app.fail_window(row.window, "the main loop is gone");
    const Reply reply = harness.call(row.command, row.payload);
    EXPECT_EQ(reply.kind, Reply::Kind::Error);
    EXPECT_EQ(reply.value, Json({{"code", "internal"}, {"message", "window: the main loop is gone"}}));
  }
}

TEST(WindowCommands, DriftModalNeedsToolIdBeforeAnyWindowIsTouched) {
  struct Row {
    const char* name;
    nlohmann::json payload;
    const char* rejection;
  };
  // The snake case row expects the same text as an empty payload: tool_id is not taken as another
  // spelling of toolId.
  const Row rows[] = {
      {"snake case key", {{"tool_id", "codex"}},
       "invalid args 'toolId' for command 'open_drift_modal': missing required key"},
      {"number", {{"toolId", 7}},
       "invalid args 'toolId' for command 'open_drift_modal': invalid type: integer, expected a string"},
      {"no payload keys", nlohmann::json::object(),
       "invalid args 'toolId' for command 'open_drift_modal': missing required key"},
  };
  Harness harness;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Reply reply = harness.call("open_drift_modal", row.payload);
    EXPECT_EQ(reply.kind, Reply::Kind::Rejected);
    EXPECT_EQ(reply.value, row.rejection);
  }
  // The harness is shared by the three rows, so this one check covers all of them.
  EXPECT_TRUE(harness.app.calls().empty());
}

}  // namespace
}  // namespace vorn::desktop::commands
