/*
 * Feeds JSON message text to MessageCore and checks the reply, the calls that reach a command sink
 * and the operations that reach a window. The fixture's send() iterates the default main context
 * until a reply arrives, so it serves for answers given at once and for those from another thread.
 * FakeSink acts out the ways a command can end, and RecordingWindow logs operations. The sink, the
 * window and the view live for a whole test, so call counts, the view's label and its events carry
 * over from one send() to the next. The last tests use Responder and the envelope text directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "core/build_config.hpp"
#include "desktop/bridge/message_core.hpp"
#include "desktop/bridge/reply_envelope.hpp"

namespace vorn::desktop::bridge {
namespace {

// Answers a few commands the way the command layer would.
class FakeSink : public CommandSink {
 public:
  bool invoke(std::string_view label, std::string_view cmd, nlohmann::json args,
              Responder&& responder) override {
    // Counted before the command is looked at, so a command the sink does not know still adds one.
    ++calls;
    last_label = std::string(label);
    if (cmd == "echo") {
      responder.resolve(args);
    } else if (cmd == "ipc_fail") {
      responder.reject(ipc_error_value("drift", "config changed"));
    } else if (cmd == "drop") {
      // The responder moves into a local that dies here unanswered. The function still returns
      // true, so the reply must come from the responder's own end: "command drop ended without an
      // answer".
      Responder taken = std::move(responder);
    } else if (cmd == "worker") {
      // The responder and arguments move into the thread because invoke() may return before the
      // worker runs. The lambda is mutable because captured values would otherwise be const.
      workers.emplace_back([r = std::move(responder), args = std::move(args)]() mutable { r.resolve(args); });
    } else {
      // False means that the command is unknown; the responder has not been moved from, and the
      // page is told "command nope not found".
      return false;
    }
    return true;
  }
  ~FakeSink() override {
    // Joined here because destroying a std::thread that is still joinable ends the program.
    for (auto& t : workers) t.join();
  }

  int calls = 0;
  std::string last_label;
  std::vector<std::thread> workers;
};

class RecordingWindow : public WindowOps {
 public:
  void close() override { done.push_back("close"); }
  void minimize() override { done.push_back("minimize"); }
  void toggle_maximize() override { done.push_back("toggle_maximize"); }
  bool start_dragging() override {
    done.push_back("start_dragging");
    // The result decides the reply: with the default false, the page is told that the primary
    // button is not held.
    return button_held;
  }
  std::vector<std::string> done;
  bool button_held = false;
};

// The test thread owns the default main context, as the GTK thread does.
class MessageCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }
  void TearDown() override { g_main_context_release(g_main_context_default()); }

  // Handles `text` and waits for its one reply.
  nlohmann::json send(std::string_view text, std::string_view uri = "vorn-ui://app/shell/index.html") {
    std::vector<std::string> replies;
    core.handle(view, uri, text, [&](std::string reply) { replies.push_back(std::move(reply)); });
    while (replies.empty()) g_main_context_iteration(nullptr, TRUE);
    // Takes whatever is still queued without blocking, so that a second reply is counted below
    // instead of arriving after `replies` has gone.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(replies.size(), 1u);
    return nlohmann::json::parse(replies.front());
  }

  FakeSink sink;
  RecordingWindow window;
  // The view holds the address of `window`, and the core is built on `sink`, so both are declared
  // before their users and destroyed after them.
  ViewState view{"shell", {}, &window};
  MessageCore core{sink};
};

// Builds the expected envelope as a JSON value, not text, so key order plays no part in the
// comparison. For example, ok(1) equals a parsed {"ok":true,"value":1}.
nlohmann::json ok(nlohmann::json value) { return {{"ok", true}, {"value", std::move(value)}}; }
nlohmann::json refused(nlohmann::json error) { return {{"ok", false}, {"error", std::move(error)}}; }

struct MessageCase {
  const char* name;
  std::string text;
  nlohmann::json reply;
  // What this row adds to the sink's count, not the running total.
  int sink_calls;
  // Rows may leave this out and are then sent as from the shell page; the last four rows name
  // other origins or none.
  std::string uri = "vorn-ui://app/shell/index.html";
};

TEST_F(MessageCoreTest, CommandsAndRefusals) {
  const std::vector<MessageCase> cases = {
      {"command answered", R"({"kind":"invoke","cmd":"echo","args":{"id":"codex"}})", ok({{"id", "codex"}}), 1},
      {"arguments left out", R"({"kind":"invoke","cmd":"echo"})", ok(nlohmann::json::object()), 1},
      {"daemon error as a record", R"({"kind":"invoke","cmd":"ipc_fail","args":{}})",
       refused({{"code", "drift"}, {"message", "config changed"}}), 1},
      {"unknown command", R"({"kind":"invoke","cmd":"nope","args":{}})", refused("command nope not found"), 1},
      {"dropped responder", R"({"kind":"invoke","cmd":"drop","args":{}})",
       refused("command drop ended without an answer"), 1},
      {"answer from a worker thread", R"({"kind":"invoke","cmd":"worker","args":{"n":1}})", ok({{"n", 1}}), 1},
      {"not JSON", R"({"kind":"invoke",)", refused("malformed bridge message"), 0},
      {"not an object", R"(["invoke","echo"])", refused("malformed bridge message"), 0},
      {"a bare string", R"("echo")", refused("malformed bridge message"), 0},
      {"no kind", R"({"cmd":"echo"})", refused("malformed bridge message"), 0},
      {"unknown kind", R"({"kind":"eval","cmd":"echo"})", refused("malformed bridge message"), 0},
      {"command name not text", R"({"kind":"invoke","cmd":7})", refused("malformed bridge message"), 0},
      {"arguments not an object", R"({"kind":"invoke","cmd":"echo","args":[1]})", refused("malformed bridge message"), 0},
      {"empty text", "", refused("malformed bridge message"), 0},
      {"foreign host", R"({"kind":"invoke","cmd":"echo","args":{}})",
       refused("echo refused: the page is not from vorn-ui://app"), 0, "vorn-ui://other/index.html"},
      {"host that only begins like ours", R"({"kind":"invoke","cmd":"echo","args":{}})",
       refused("echo refused: the page is not from vorn-ui://app"), 0, "vorn-ui://apple/index.html"},
      {"web page", R"({"kind":"op","op":"close","args":{}})", refused("close refused: the page is not from vorn-ui://app"),
       0, "https://example.com/"},
      {"no page yet", R"({"kind":"invoke","cmd":"echo","args":{}})",
       refused("echo refused: the page is not from vorn-ui://app"), 0, ""},
  };
  // The sink is not reset between rows, so a running sum is compared. The first six rows bring it
  // to 6, and the refused ones after them must leave it there.
  int expected_calls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send(c.text, c.uri), c.reply);
    expected_calls += c.sink_calls;
    EXPECT_EQ(sink.calls, expected_calls);
  }
  EXPECT_EQ(sink.last_label, "shell");
  // One row does ask for close, but from a web page, so the window must not have been touched.
  EXPECT_TRUE(window.done.empty());
}

TEST_F(MessageCoreTest, OversizedMessageNeverReachesTheSink) {
  std::string text = R"({"kind":"invoke","cmd":"echo","args":{"pad":")";
  // The 3 keeps room for the closing quote and two braces, which makes the text exactly
  // kMaxMessageBytes long, the largest size accepted.
  text.append(kMaxMessageBytes - text.size() - 3, 'x');
  text += "\"}}";
  ASSERT_EQ(text.size(), kMaxMessageBytes);
  EXPECT_EQ(send(text)["ok"], true);
  // The extra x goes inside the string, before the three closing characters. The message stays
  // valid JSON and is one byte over the limit, so size alone can be the reason for the refusal.
  text.insert(text.size() - 3, "x");
  EXPECT_EQ(send(text), refused("bridge message too large"));
  EXPECT_EQ(sink.calls, 1);
}

struct OperationCase {
  const char* name;
  std::string label;
  std::string op;
  nlohmann::json args;
  nlohmann::json reply;
  // What the window must have been asked to do. A drag without a held button is listed because the
  // window itself turns it down; an operation that is not allowed must never get that far.
  std::vector<std::string> window_calls;
};

TEST_F(MessageCoreTest, OperationsFollowTheWindowGrants) {
  const std::vector<OperationCase> cases = {
      {"shell closes", "shell", "close", {}, ok(nullptr), {"close"}},
      {"logs minimises", "logs", "minimize", {}, ok(nullptr), {"minimize"}},
      {"wizard toggles", "wizard", "toggle_maximize", {}, ok(nullptr), {"toggle_maximize"}},
      {"drag without a held button", "shell", "start_dragging", {},
       refused("start_dragging: the primary button is not held"), {"start_dragging"}},
      {"version", "popover", "get_version", {}, ok(core::build::kVersion), {}},
      {"drift dialog may not close", "drift-codex", "close", {}, refused("close is not allowed in window drift-codex"), {}},
      {"longer label", "shell2", "minimize", {}, refused("minimize is not allowed in window shell2"), {}},
      {"popover may not drag", "popover", "start_dragging", {},
       refused("start_dragging is not allowed in window popover"), {}},
      {"unknown operation", "shell", "set_theme", {}, refused("set_theme is not allowed in window shell"), {}},
      {"listen without an event", "shell", "listen", {}, refused("listen needs an event name"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window.done.clear();
    view.label = c.label;
    // A row's {} makes a null JSON value, which is replaced here so that the message carries an
    // args object.
    nlohmann::json message = {{"kind", "op"}, {"op", c.op}, {"args", c.args.is_null() ? nlohmann::json::object() : c.args}};
    EXPECT_EQ(send(message.dump()), c.reply);
    EXPECT_EQ(window.done, c.window_calls);
  }
  EXPECT_EQ(sink.calls, 0);
}

TEST_F(MessageCoreTest, ListenAndUnlistenKeepTheViewsEvents) {
  EXPECT_EQ(send(R"({"kind":"op","op":"listen","args":{"event":"vorn://tool-wired"}})"), ok(nullptr));
  EXPECT_EQ(send(R"({"kind":"op","op":"listen","args":{"event":"shell://navigate"}})"), ok(nullptr));
  EXPECT_EQ(view.listening, (std::set<std::string, std::less<>>{"shell://navigate", "vorn://tool-wired"}));
  EXPECT_EQ(send(R"({"kind":"op","op":"unlisten","args":{"event":"vorn://tool-wired"}})"), ok(nullptr));
  // Taking away an event that is no longer listened to is answered with success as well.
  EXPECT_EQ(send(R"({"kind":"op","op":"unlisten","args":{"event":"vorn://tool-wired"}})"), ok(nullptr));
  EXPECT_EQ(view.listening, (std::set<std::string, std::less<>>{"shell://navigate"}));
  // A drift dialog hears no events: listening is an operation of the window groups.
  view.label = "drift-codex";
  EXPECT_EQ(send(R"({"kind":"op","op":"listen","args":{"event":"vorn://tool-wired"}})"),
            refused("listen is not allowed in window drift-codex"));
}

TEST_F(MessageCoreTest, ResponderAnswersOnceAndOnTheMainThread) {
  std::vector<std::string> replies;
  std::atomic<std::thread::id> ran_on{};
  Responder responder("cmd", [&](std::string text) {
    ran_on = std::this_thread::get_id();
    replies.push_back(std::move(text));
  });
  std::thread worker([r = std::move(responder)]() mutable {
    r.resolve(1);
    r.reject("late");  // the first answer stands
  });
  // Both calls are over before this thread turns the main context, so the answer has to wait there
  // until the loop below collects it.
  worker.join();
  while (replies.empty()) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(ran_on.load(), std::this_thread::get_id());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(replies[0]), ok(1));
}

TEST(ReplyEnvelope, TextValuesKeepTheirFormAndLoseOnlyBadBytes) {
  // The value is carried over as text. Parsing and dumping it through nlohmann::json would sort
  // the keys and put "a" before "z".
  EXPECT_EQ(ok_reply_text(R"({"z":0.0,"a":[1,"x"]})"), R"({"ok":true,"value":{"z":0.0,"a":[1,"x"]}})");
  // The byte 0xff cannot occur in UTF-8, so it is replaced by U+FFFD, the bytes ef bf bd; the rest
  // of the value stays.
  EXPECT_EQ(ok_reply_text("\"a\xff\""), "{\"ok\":true,\"value\":\"a\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace vorn::desktop::bridge
