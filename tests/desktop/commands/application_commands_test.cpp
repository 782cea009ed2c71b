// The commands that need neither the daemon nor a window, and the sign-in's
// two inline commands.
#include <gtest/gtest.h>

#include "desktop/config/log_targets.hpp"
#include "tests/desktop/commands/command_harness.hpp"
#include "tests/kit/log_capture.hpp"

namespace vorn::desktop::commands {
namespace {

using test::Harness;
using test::Reply;
using Json = nlohmann::ordered_json;

// Both answers are the same for an empty payload and for one with an unknown member, so surplus
// arguments are ignored. The commands must also reply before invoke returns and leave the
// application untouched.
TEST(ApplicationCommands, FixedAnswers) {
  struct Row {
    const char* command;
    Reply::Kind kind;
    Json value;
  };
  const Row rows[] = {
      {"popover_hide", Reply::Kind::Result, nullptr},
      {"popover_is_visible", Reply::Kind::Result, false},
  };
  Harness harness;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    for (const nlohmann::json& payload : {nlohmann::json::object(), nlohmann::json{{"x", 1}}}) {
      const Reply reply = harness.call(row.command, payload);
      EXPECT_EQ(reply.kind, row.kind);
      // Comparing the dumped text keeps null and false apart and shows the exact JSON that a page
      // would receive.
      EXPECT_EQ(reply.value.dump(), row.value.dump());
      EXPECT_TRUE(reply.answered_inside_invoke);
    }
  }
  EXPECT_TRUE(harness.app.calls().empty());
}

// The Diagnostics page's view of the daemon the desktop keeps running, and
// its "Start again".
TEST(ServiceCommands, TheReportAsARecordAndStartAgainAsked) {
  Harness harness;
  harness.service.shown = {runtime::ServiceReport::State::KeepsStopping, 5, {"Error: address in use", "é \"quoted\""}};
  const Reply state = harness.call("service_state");
  EXPECT_TRUE(state.answered_inside_invoke);
  // The text comparison fixes the member order as well as the values. The accented letter passes
  // through as UTF-8, while the inner quotes are escaped.
  EXPECT_EQ(state.value.dump(), R"({"state":"keeps_stopping","recent_ends":5,"last_lines":["Error: address in use","é \"quoted\""]})")
      << describe(state);
  // The dispatcher already exists from the first call, so this change shows that the report is
  // fetched for each call. A default report reads as "not_watched".
  harness.service.shown = {};
  EXPECT_EQ(harness.call("service_state").value.dump(), R"({"state":"not_watched","recent_ends":0,"last_lines":[]})");

  EXPECT_TRUE(harness.call("start_service_again", {{"ignored", 1}}).is_result(nullptr));
  EXPECT_EQ(harness.service.started_again, 1);
  EXPECT_TRUE(harness.app.calls().empty());
}

TEST(ApplicationCommands, LogFrontendLevels) {
  struct Row {
    const char* level;
    const char* logged;  // the captured line's level
  };
  // Just the exact lower-case words "error" and "warn" raise the level. Anything else is logged as
  // info and not refused: other capitals, a leading space, the empty string, and even "warning",
  // although that is the name the log itself uses.
  const Row rows[] = {
      {"error", "error"}, {"warn", "warning"}, {"info", "info"},  {"Error", "info"}, {"ERROR", "info"},
      {"WARN", "info"},   {"warning", "info"}, {"debug", "info"}, {"", "info"},      {" warn", "info"},
  };
  Harness harness;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    // A new capture for each row keeps earlier lines out, so the size check below means one line
    // per call.
    testkit::LogCapture capture{std::string(config::kCommandsLogTarget)};
    EXPECT_TRUE(harness.call("log_frontend", {{"level", row.level}, {"message", "page said\nhi "}}).is_result(nullptr));
    ASSERT_EQ(capture.lines().size(), 1u);
    // The message is kept whole, with its line feed and its trailing space, after the "[frontend]"
    // mark.
    EXPECT_EQ(capture.lines()[0], std::string(row.logged) + " vorn_desktop::commands: [frontend] page said\nhi ");
  }
  testkit::LogCapture capture{std::string(config::kCommandsLogTarget)};
  // An empty message is still logged, leaving the mark and the space after it.
  EXPECT_TRUE(harness.call("log_frontend", {{"level", "warn"}, {"message", ""}}).is_result(nullptr));
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"warning vorn_desktop::commands: [frontend] "});
}

TEST(ApplicationCommands, LogFrontendWithABadArgumentLogsNothing) {
  struct Row {
    const char* name;
    nlohmann::json payload;
    const char* rejection;
  };
  // A missing argument and one of the wrong type get different texts. A null counts as present
  // with the wrong type, not as missing.
  const Row rows[] = {
      {"no message", {{"level", "warn"}}, "invalid args 'message' for command 'log_frontend': missing required key"},
      {"no level", {{"message", "x"}}, "invalid args 'level' for command 'log_frontend': missing required key"},
      {"numeric level",
       {{"level", 1}, {"message", "x"}},
       "invalid args 'level' for command 'log_frontend': invalid type: integer, expected a string"},
      {"null message",
       {{"level", "warn"}, {"message", nullptr}},
       "invalid args 'message' for command 'log_frontend': invalid type: null, expected a string"},
  };
  Harness harness;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testkit::LogCapture capture{std::string(config::kCommandsLogTarget)};
    const Reply reply = harness.call("log_frontend", row.payload);
    EXPECT_EQ(reply.kind, Reply::Kind::Rejected);
    EXPECT_EQ(reply.value, row.rejection);
    // Arguments are checked before anything is logged, so a rejected call leaves no partial line.
    EXPECT_TRUE(capture.lines().empty());
  }
}

// The address reaches the opener unchanged, with its space unescaped. A failing opener gives an
// error record with a code, whereas a payload of the wrong type is rejected.
TEST(SignInCommands, OpenUrlHandsTheAddressToTheOpener) {
  Harness harness;
  EXPECT_TRUE(harness.call("open_url", {{"url", "https://vorn.dev/a b"}}).is_result(nullptr));
  EXPECT_EQ(harness.urls->opened, std::vector<std::string>{"https://vorn.dev/a b"});
  harness.urls->failure = "no handler";
  const Reply failed = harness.call("open_url", {{"url", "https://vorn.dev/"}});
  EXPECT_EQ(failed.kind, Reply::Kind::Error);
  EXPECT_EQ(failed.value, Json({{"code", "internal"}, {"message", "failed to open url: no handler"}}));
  EXPECT_EQ(harness.call("open_url", {{"url", 5}}).kind, Reply::Kind::Rejected);
  // The opener notes an address before it reports failure, so the good call and the failed one
  // make two. The numeric url was rejected before reaching it and adds none.
  EXPECT_EQ(harness.urls->opened.size(), 2u);
}

// Each call makes a new state of 64 characters and replaces the one before. The first state no
// longer matches once the second exists, so a sign-in begun earlier cannot be completed with it.
TEST(SignInCommands, BeginAuthAnswersTheNewPendingState) {
  Harness harness;
  const Reply first = harness.call("begin_auth");
  const Reply second = harness.call("begin_auth", {{"anything", true}});
  ASSERT_EQ(first.kind, Reply::Kind::Result);
  ASSERT_TRUE(first.value.is_string());
  EXPECT_EQ(first.value.get<std::string>().size(), 64u);
  EXPECT_NE(first.value, second.value);
  // Only the newest state is pending.
  EXPECT_FALSE(harness.flow.take_if_matches(first.value.get<std::string>()));
}

}  // namespace
}  // namespace vorn::desktop::commands
