// The dispatcher: exact names, where commands run, and how every kind of
// payload argument is read before a body may run.
#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/bridge/message_core.hpp"
#include "tests/desktop/commands/command_harness.hpp"
#include "tests/kit/daemon_process.hpp"

namespace vorn::desktop::commands {
namespace {

using test::Harness;
using test::Reply;
using Json = nlohmann::ordered_json;

// Bodies of a table of our own that echo what they were given.
std::atomic<int> body_runs{0};
// Set by echo alone, so a test can compare the thread that ran the body with its own.
std::atomic<std::thread::id> body_thread;

// One instance per argument list in the table below. The parameter types decide how each payload
// value is read, so a test picks a reader by picking the instance.
template <class... T>
Answer echo(T... values) {
  // Counted before the answer is built, so once a reply has arrived the test sees the run that
  // produced it.
  ++body_runs;
  body_thread = std::this_thread::get_id();
  // The values are wrapped in an array so that any number of them has one shape: no arguments give
  // [], and "a" with an absent optional gives ["a",null].
  ipc::RecordWriter out;
  out.json().begin_array();
  (ipc::write_record(out, values), ...);
  out.json().end_array();
  return JsonText{out.take()};
}

// Takes the application state ahead of its payload argument. The state comes from the dispatcher
// and has no key, so the row for this body lists "id" only.
Answer echo_state(const runtime::AppState& state, std::string id) {
  ++body_runs;
  // Only builds an address from the client's base, so no daemon has to be listening.
  return answer(state.ipc.url("/" + id));
}

// Keys pair with the payload parameters by position: in "override" the string reads "toolId" and
// the optional reads "tier". The harness holds a span over this table rather than a copy, so it
// has to outlive every harness, which static storage ensures.
constexpr std::array kEchoTable{
    row<&echo<std::string>>("text", Runs::Task, "toolId"),
    row<&echo<bool>>("flag", Runs::Task, "enabled"),
    row<&echo<std::uint32_t>>("lines", Runs::Task, "lines"),
    row<&echo<std::vector<std::string>>>("ids", Runs::Task, "ids"),
    row<&echo<ipc::RoutingPreviewRequest>>("req", Runs::Task, "req"),
    row<&echo<std::optional<std::uint64_t>>>("limit", Runs::Task, "limit"),
    row<&echo<std::optional<double>>>("cap", Runs::Task, "usdPerDay"),
    row<&echo<std::optional<bool>>>("unread", Runs::Task, "unreadOnly"),
    row<&echo<std::optional<std::string>>>("tier", Runs::Task, "tier"),
    row<&echo<std::string, std::optional<std::string>>>("override", Runs::Task, "toolId", "tier"),
    row<&echo<std::optional<bool>, std::string>>("optional_first", Runs::Task, "unreadOnly", "id"),
    row<&echo<>>("none", Runs::Task),
    row<&echo<std::string>>("inline_text", Runs::Inline, "url"),
    row<&echo_state>("with_state", Runs::Task, "id"),
};

// Every body waits for all the others: with a fixed pool this would hang.
constexpr int kCalls = 12;
std::atomic<int> started{0};
// Returns only when kCalls bodies are running at the same time. The first eleven spin with the
// count below 12, and the twelfth raises it to 12 and releases them all. With eight workers, eight
// bodies would spin while the other four never started.
Answer wait_for_all() {
  ++started;
  while (started.load() < kCalls) std::this_thread::yield();
  return answer_null();
}
// Must run as a task: inline, the first call would spin on the test's own thread and the second
// would never be made.
constexpr std::array kWaitTable{row<&wait_for_all>("wait", Runs::Task)};

// nlohmann::json keeps binary as a kind of its own, neither object nor array, which lets the
// argument readers tell a raw body from a payload that merely lacks a key.
nlohmann::json raw_bytes() { return nlohmann::json::binary({0x7b, 0x7d}); }

// quit_app suits this check because it needs no arguments and leaves a visible trace, an exit call
// on the recording app.
TEST(Dispatcher, OnlyExactNamesAreTaken) {
  Harness harness;
  // Near misses in case, surrounding white space and length: the lookup may neither trim, fold
  // case nor accept a prefix.
  const char* declined[] = {"Quit_app", "quit_app ", " quit_app", "quit", "quit_app\n", "QUIT_APP", "", "quit_ap"};
  for (const char* name : declined) {
    SCOPED_TRACE(name);
    EXPECT_EQ(harness.call(name).kind, Reply::Kind::Declined);
  }
  // The explicit length of 9 keeps the trailing NUL in the name. Passed as a plain C string it
  // would end at the NUL and become the valid name.
  EXPECT_EQ(harness.call(std::string_view("quit_app\0", 9)).kind, Reply::Kind::Declined);
  // Checked before the valid call, so the single exit recorded afterwards can only come from the
  // exact name.
  EXPECT_TRUE(harness.app.calls().empty());
  EXPECT_TRUE(harness.call("quit_app").is_result(nullptr));
  ASSERT_EQ(harness.app.calls().size(), 1u);
  EXPECT_EQ(harness.app.calls()[0].what, "exit");
  EXPECT_EQ(harness.app.calls()[0].argument, "0");
}

// Where a body runs is checked twice: by whether the answer came before invoke returned, and by
// the thread the body noted.
TEST(Dispatcher, InlineCommandsAnswerInsideInvokeAndTasksOnAWorker) {
  Harness harness({client::IpcClient({"http://127.0.0.1:9"})}, kEchoTable);
  const Reply inline_reply = harness.call("inline_text", {{"url", "a"}});
  EXPECT_TRUE(inline_reply.answered_inside_invoke);
  // body_thread holds the last echo only, so it has to be read before the next call overwrites it.
  EXPECT_EQ(body_thread.load(), std::this_thread::get_id());
  const Reply task_reply = harness.call("text", {{"toolId", "a"}});
  EXPECT_FALSE(task_reply.answered_inside_invoke);
  EXPECT_NE(body_thread.load(), std::this_thread::get_id());
  EXPECT_TRUE(task_reply.is_result(Json::array({"a"})));
}

// Each row sends one payload to an echo body and expects either the arguments back as an array or
// a rejection with the body never entered.
TEST(Dispatcher, ArgumentsAreReadByTypeBeforeTheBodyRuns) {
  struct Row {
    const char* name;
    const char* command;
    nlohmann::json payload;
    Json expected;       // the echoed arguments when the body runs
    const char* reason;  // else the rejection's reason
  };
  // This is 2^64, one more than UINT64_MAX. The parser cannot hold it as an integer and stores a
  // double, which is why its row expects a complaint about a floating-point number and not about
  // the range.
  const nlohmann::json big = nlohmann::json::parse("18446744073709551616");
  // Required and optional parameters differ on absence: a missing key is rejected for "text" but
  // read as null for "limit", and so is an explicit null or a payload that is an array. Raw bytes
  // are rejected for both, and pass only where no argument is read. Integers are judged by JSON
  // type before value, so 5.0 and 1e3 fail although they are whole numbers, while a double
  // parameter does accept the integer 5.
  const Row rows[] = {
      {"text", "text", {{"toolId", "codex"}}, Json::array({"codex"}), nullptr},
      {"text empty", "text", {{"toolId", ""}}, Json::array({""}), nullptr},
      {"text missing", "text", nlohmann::json::object(), {}, "missing required key"},
      {"key case counts", "text", {{"toolid", "codex"}}, {}, "missing required key"},
      {"snake case key", "text", {{"tool_id", "codex"}}, {}, "missing required key"},
      {"text null", "text", {{"toolId", nullptr}}, {}, "invalid type: null, expected a string"},
      {"text number", "text", {{"toolId", 5}}, {}, "invalid type: integer, expected a string"},
      {"payload not an object", "text", nlohmann::json::array({"codex"}), {}, "missing required key"},
      {"raw bytes", "text", raw_bytes(), {}, "the payload is raw bytes, not a JSON object"},
      {"unrelated keys kept out", "text", {{"toolId", "a"}, {"other", 1}}, Json::array({"a"}), nullptr},
      {"bool", "flag", {{"enabled", true}}, Json::array({true}), nullptr},
      {"bool from 1", "flag", {{"enabled", 1}}, {}, "invalid type: integer, expected a boolean"},
      {"bool from text", "flag", {{"enabled", "true"}}, {}, "invalid type: string, expected a boolean"},
      {"lines", "lines", {{"lines", 500}}, Json::array({500}), nullptr},
      {"lines 0", "lines", {{"lines", 0}}, Json::array({0}), nullptr},
      {"lines max", "lines", {{"lines", 4294967295u}}, Json::array({4294967295u}), nullptr},
      {"lines -1", "lines", {{"lines", -1}}, {}, "invalid value: -1, expected an integer from 0 to 4294967295"},
      {"lines 2^32", "lines", {{"lines", 4294967296u}}, {},
       "invalid value: 4294967296, expected an integer from 0 to 4294967295"},
      {"lines 50.5", "lines", {{"lines", 50.5}}, {},
       "invalid type: floating-point number, expected an integer from 0 to 4294967295"},
      {"lines 5.0", "lines", nlohmann::json::parse(R"({"lines":5.0})"), {},
       "invalid type: floating-point number, expected an integer from 0 to 4294967295"},
      {"lines 1e3", "lines", nlohmann::json::parse(R"({"lines":1e3})"), {},
       "invalid type: floating-point number, expected an integer from 0 to 4294967295"},
      {"lines text", "lines", {{"lines", "500"}}, {}, "invalid type: string, expected an integer from 0 to 4294967295"},
      {"lines absent", "lines", nlohmann::json::object(), {}, "missing required key"},
      {"lines null", "lines", {{"lines", nullptr}}, {}, "invalid type: null, expected an integer from 0 to 4294967295"},
      {"ids", "ids", {{"ids", {"cursor", "codex"}}}, Json::array({Json::array({"cursor", "codex"})}), nullptr},
      {"ids empty", "ids", {{"ids", nlohmann::json::array()}}, Json::array({Json::array()}), nullptr},
      {"ids mixed", "ids", {{"ids", {"a", 1}}}, {}, "invalid type: integer at index 1, expected a string"},
      {"ids text", "ids", {{"ids", "a"}}, {}, "invalid type: string, expected an array of strings"},
      {"req prompt only", "req", {{"req", {{"prompt", "hi"}}}},
       Json::array({{{"prompt", "hi"}, {"system_prompt", nullptr}, {"tier_hint", nullptr}}}), nullptr},
      {"req not an object", "req", {{"req", "hi"}}, {}, "invalid type: string, expected an object"},
      {"limit", "limit", {{"limit", 7}}, Json::array({7}), nullptr},
      {"limit absent", "limit", nlohmann::json::object(), Json::array({nullptr}), nullptr},
      {"limit null", "limit", {{"limit", nullptr}}, Json::array({nullptr}), nullptr},
      {"limit max", "limit", {{"limit", UINT64_MAX}}, Json::array({UINT64_MAX}), nullptr},
      {"limit beyond u64", "limit", {{"limit", big}}, {},
       "invalid type: floating-point number, expected an integer from 0 to 18446744073709551615"},
      {"limit -1", "limit", {{"limit", -1}}, {},
       "invalid value: -1, expected an integer from 0 to 18446744073709551615"},
      {"limit payload array", "limit", nlohmann::json::array(), Json::array({nullptr}), nullptr},
      {"limit raw bytes", "limit", raw_bytes(), {}, "the payload is raw bytes, not a JSON object"},
      {"cap integer", "cap", {{"usdPerDay", 5}}, Json::array({5.0}), nullptr},
      {"cap fraction", "cap", {{"usdPerDay", 2.5}}, Json::array({2.5}), nullptr},
      {"cap negative", "cap", {{"usdPerDay", -1}}, Json::array({-1.0}), nullptr},
      {"cap text", "cap", {{"usdPerDay", "5"}}, {}, "invalid type: string, expected a number"},
      {"unread", "unread", {{"unreadOnly", true}}, Json::array({true}), nullptr},
      {"unread text", "unread", {{"unreadOnly", "yes"}}, {}, "invalid type: string, expected a boolean"},
      {"tier absent", "tier", nlohmann::json::object(), Json::array({nullptr}), nullptr},
      {"tier number", "tier", {{"tier", 1}}, {}, "invalid type: integer, expected a string"},
      {"override without tier", "override", {{"toolId", "a"}}, Json::array({"a", nullptr}), nullptr},
      {"none takes anything", "none", {{"x", 1}}, Json::array(), nullptr},
      {"none takes raw bytes", "none", raw_bytes(), Json::array(), nullptr},
  };
  Harness harness({client::IpcClient({"http://127.0.0.1:9"})}, kEchoTable);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The counter is shared by all echo bodies, so it is cleared for each row to make 1 and 0
    // below mean this call alone.
    body_runs = 0;
    const Reply reply = harness.call(row.command, row.payload);
    if (row.reason == nullptr) {
      EXPECT_TRUE(reply.is_result(row.expected)) << test::describe(reply);
      EXPECT_EQ(body_runs.load(), 1);
    } else {
      // Stops here on any other kind of reply, because reading the value as a string would throw
      // if it were not one.
      ASSERT_EQ(reply.kind, Reply::Kind::Rejected) << test::describe(reply);
      // The full text has the form "invalid args 'lines' for command 'lines': reason". Including
      // the closing quote and colon in the suffix anchors the start of the reason, so a longer
      // reason that merely ends the same way does not pass.
      EXPECT_TRUE(reply.value.get<std::string>().ends_with(std::string("': ") + row.reason)) << reply.value;
      EXPECT_EQ(body_runs.load(), 0);
    }
  }
}

// Compares whole rejection texts, where the test above looks only at the reason, so the argument
// and command names are pinned here.
TEST(Dispatcher, TheFirstFailingArgumentIsNamedAndLaterOnesAreNotRead) {
  Harness harness({client::IpcClient({"http://127.0.0.1:9"})}, kEchoTable);
  struct Row {
    const char* name;
    const char* command;
    nlohmann::json payload;
    const char* rejection;
  };
  // In the first row both arguments are bad: toolId is missing and tier is a number. Only toolId
  // is reported, which shows that reading stops there. In the third row an absent key would have
  // been accepted, yet raw bytes still fail at that optional argument.
  const Row rows[] = {
      {"first of two", "override", {{"tier", 5}}, "invalid args 'toolId' for command 'override': missing required key"},
      {"second of two", "override", {{"toolId", "a"}, {"tier", 5}},
       "invalid args 'tier' for command 'override': invalid type: integer, expected a string"},
      {"raw bytes fail at an optional first argument", "optional_first", raw_bytes(),
       "invalid args 'unreadOnly' for command 'optional_first': the payload is raw bytes, not a JSON object"},
      {"state is not a payload argument", "with_state", nlohmann::json::object(),
       "invalid args 'id' for command 'with_state': missing required key"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    body_runs = 0;
    const Reply reply = harness.call(row.command, row.payload);
    EXPECT_EQ(reply.kind, Reply::Kind::Rejected);
    EXPECT_EQ(reply.value, row.rejection);
    EXPECT_EQ(body_runs.load(), 0);
  }
  // The same command succeeds once its id is present, with the harness's base address in the
  // result, so the state did reach the body.
  EXPECT_TRUE(harness.call("with_state", {{"id", "x"}}).is_result("http://127.0.0.1:9/x"));
}

TEST(Dispatcher, ManyTaskCallsRunAtOnce) {
  Harness harness({client::IpcClient({"http://127.0.0.1:9"})}, kWaitTable);
  // Captured by reference in every responder below, so it has to stay alive until the last answer
  // has been delivered.
  std::atomic<int> answered{0};
  // The harness pumps one call at a time, so a second dispatcher-level check
  // uses responders of its own.
  GMainContext* context = g_main_context_new();
  // All twelve calls are made before the context is pumped. Each invoke has to return without
  // waiting for its body, since no body can finish until the last one has started.
  for (int i = 0; i < kCalls; ++i) {
    bridge::Responder responder("wait", [&](std::string) { ++answered; }, context);
    ASSERT_TRUE(harness.dispatcher().invoke("shell", "wait", nlohmann::json::object(), std::move(responder)));
  }
  // Each try drains what is ready without blocking, then compares the count. Waiting for all
  // twelve also keeps the context alive until the answers are in.
  ASSERT_TRUE(testkit::eventually([&] {
    while (g_main_context_iteration(context, FALSE)) {
    }
    return answered.load() == kCalls;
  }));
  g_main_context_unref(context);
}

// Sends message text through the bridge, so the nesting limit is tested on the way in, before a
// command sees its arguments.
TEST(Dispatcher, DeepArgumentsAreRefusedAtTheBridgeAndTheNextCallIsAnswered) {
  Harness harness({client::IpcClient({"http://127.0.0.1:9"})}, kEchoTable);
  GMainContext* context = g_main_context_new();
  bridge::MessageCore core(harness.dispatcher(), context);
  bridge::ViewState view{"shell", {}, nullptr};
  // Sends one message and pumps the context until its reply arrives, so calls never overlap.
  const auto send = [&](const std::string& text) {
    std::optional<std::string> reply;
    core.handle(view, "vorn-ui://app/shell/index.html", text, [&](std::string answer) { reply = std::move(answer); });
    // EXPECT is used because ASSERT returns no value and this lambda has to return one. If no
    // reply came, the "null" below parses to a value that equals neither expected reply.
    EXPECT_TRUE(testkit::eventually([&] {
      while (g_main_context_iteration(context, FALSE)) {
      }
      return reply.has_value();
    }));
    return nlohmann::json::parse(reply.value_or("null"));
  };
  // The "none" command echoes zero arguments, hence the empty array as its value.
  const nlohmann::json answered = {{"ok", true}, {"value", nlohmann::json::array()}};
  const nlohmann::json malformed = {{"ok", false}, {"error", "malformed bridge message"}};
  struct Row {
    const char* name;
    std::size_t arrays;  // inside the message object and its arguments: two levels more
    nlohmann::json reply;
  };
  // The first two rows fix the limit: 126 arrays plus the message object and its args object make
  // 128 levels, which pass, and one array more makes 129, which do not. The last row checks that
  // far deeper text gets the same ordinary refusal.
  const Row rows[] = {
      {"128 levels", 126, answered},
      {"129 levels", 127, malformed},
      {"100,000 levels", 100'000, malformed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Brackets are balanced, so the text is well-formed JSON and depth is the only ground for
    // refusing it.
    const std::string arrays = std::string(row.arrays, '[') + std::string(row.arrays, ']');
    // "none" reads no arguments, so whatever is nested under "a" cannot cause a rejection of its
    // own.
    EXPECT_EQ(send(R"({"kind":"invoke","cmd":"none","args":{"a":)" + arrays + "}}"), row.reply);
    // A plain call after each row shows that the same core still works after a refusal, and that a
    // message may leave out args.
    EXPECT_EQ(send(R"({"kind":"invoke","cmd":"none"})"), answered);
  }
  g_main_context_unref(context);
}

// A second listing of the command table, kept by hand: adding, renaming or moving a command, or
// changing its keys, means changing a row here and, for a new one, both counts.
TEST(CommandTable, EachCommandRunsWhereItShouldWithItsKeys) {
  struct Row {
    const char* name;
    Runs runs;
    std::vector<std::string_view> keys;
  };
  const Row rows[] = {
      {"open_url", Runs::Inline, {"url"}},
      {"begin_auth", Runs::Inline, {}},
      {"quit_app", Runs::Inline, {}},
      {"log_frontend", Runs::Inline, {"level", "message"}},
      {"popover_hide", Runs::Inline, {}},
      {"popover_is_visible", Runs::Inline, {}},
      {"autostart_status", Runs::Task, {}},
      {"set_autostart", Runs::Task, {"enabled"}},
      {"open_settings", Runs::Inline, {}},
      {"open_wizard", Runs::Inline, {}},
      {"close_wizard", Runs::Inline, {}},
      {"open_logs", Runs::Inline, {}},
      {"open_diagnostics", Runs::Inline, {}},
      {"open_routing_inspector", Runs::Inline, {}},
      {"open_drift_modal", Runs::Inline, {"toolId"}},
      {"daemon_status", Runs::Task, {}},
      {"list_tools", Runs::Task, {}},
      {"connect_tool", Runs::Task, {"id"}},
      {"connect_tools_batch", Runs::Task, {"ids"}},
      {"disconnect_tool", Runs::Task, {"id"}},
      {"tool_config_diff", Runs::Task, {"id"}},
      {"reset_all", Runs::Task, {}},
      {"tail_logs", Runs::Task, {"lines"}},
      {"daemon_metrics", Runs::Task, {}},
      {"set_api_key", Runs::Task, {"apiKey"}},
      {"begin_browser_signin", Runs::Task, {"attempt"}},
      {"cancel_browser_signin", Runs::Inline, {"attempt"}},
      {"get_api_key_status", Runs::Task, {}},
      {"clear_api_key", Runs::Task, {}},
      {"start_proxy", Runs::Task, {}},
      {"stop_proxy", Runs::Task, {}},
      {"proxy_pause", Runs::Task, {}},
      {"proxy_resume", Runs::Task, {}},
      {"get_menu", Runs::Task, {}},
      {"list_activity", Runs::Task, {"limit", "before", "errorsOnly", "day"}},
      {"get_spend_days", Runs::Task, {"days"}},
      {"export_activity_csv", Runs::Task, {"fromDay", "toDay"}},
      {"delete_history", Runs::Task, {}},
      {"get_activity_detail", Runs::Task, {"id"}},
      {"get_spend", Runs::Task, {}},
      {"get_diagnostics", Runs::Task, {"forceRefresh"}},
      {"routing_preview", Runs::Task, {"req"}},
      {"list_notifications", Runs::Task, {"unreadOnly"}},
      {"ack_notification", Runs::Task, {"id"}},
      {"ack_all_notifications", Runs::Task, {}},
      {"list_tiers", Runs::Task, {}},
      {"detect_tools", Runs::Task, {}},
      {"open_config_file", Runs::Task, {"toolId"}},
      {"check_for_update", Runs::Task, {}},
      {"install_update", Runs::Task, {}},
      {"updates_itself", Runs::Task, {}},
      {"export_support_bundle", Runs::Task, {}},
      {"set_default_tier", Runs::Task, {"tier"}},
      {"set_tool_tier_override", Runs::Task, {"toolId", "tier"}},
      {"set_cost_cap", Runs::Task, {"usdPerDay"}},
      {"set_telemetry", Runs::Task, {"enabled"}},
      {"set_update_channel", Runs::Task, {"channel"}},
      {"set_tool_data_share", Runs::Task, {"toolId", "allow"}},
      {"get_settings", Runs::Task, {}},
      {"reset_settings", Runs::Task, {}},
      // The daemon as the desktop keeps it running.
      {"service_state", Runs::Inline, {}},
      {"start_service_again", Runs::Inline, {}},
  };
  // With no name twice below, the table holds exactly the desktop's 52
  // (the start at log-in read and set by two), the two of the kept settings, the two of its daemon's supervision, the
  // diff of a tool's config, the three of the history, whether this copy
  // updates itself and the stop of a browser sign-in.
  EXPECT_EQ(std::size(rows), 62u);
  // The size check catches a command added to the table without a row here, which the loop over
  // the rows would not notice.
  EXPECT_EQ(command_table().size(), 62u);
  const auto table = command_table();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto found = std::ranges::find(table, std::string_view(row.name), &Command::name);
    // ASSERT, because found is dereferenced next and must not be the end of the table.
    ASSERT_NE(found, table.end());
    EXPECT_EQ(found->runs, row.runs);
    std::vector<std::string_view> keys(found->keys.begin(), found->keys.end());
    // Empty views among the command's keys stand for no key and are dropped, so a command without
    // arguments compares equal to an empty list.
    std::erase(keys, std::string_view());
    // Order counts as well as content, since keys are matched to the body's parameters by
    // position: "toolId", "tier" swapped would fail.
    EXPECT_EQ(keys, row.keys);
  }
  // insert reports false for a name already present, so a duplicate in the table fails and is
  // printed. The search above stops at the first match and would miss it.
  std::set<std::string_view> names;
  for (const Command& command : table) EXPECT_TRUE(names.insert(command.name).second) << command.name;
}

}  // namespace
}  // namespace vorn::desktop::commands
