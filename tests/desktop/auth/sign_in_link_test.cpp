#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/auth/sign_in_link.hpp"
#include "tests/kit/fake_clock.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::auth {
namespace {

const std::string kLinkKey = "vk-link0123456789abcdefgh";

// Keeps the secret in a public optional, so a test can look at it without going through
// ApiKeyStore. Its operations report success every time, which leaves store failures outside these
// tests.
class MemoryStore final : public CredentialStore {
 public:
  std::optional<std::string> secret;
  std::expected<std::optional<std::string>, StoreFailure> read(UnlockPrompt) override { return secret; }
  std::expected<void, StoreFailure> write(std::string_view s) override {
    secret = std::string(s);
    return {};
  }
  std::expected<void, StoreFailure> remove() override {
    secret.reset();
    return {};
  }
};

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
};

// Keeps events in the order they were emitted, which the tests for two links and for completion
// rely on.
class RecordingSink final : public runtime::EventSink {
 public:
  std::vector<RecordedEvent> events;
  void emit(std::string_view event, nlohmann::json payload) override {
    events.push_back({std::string(event), std::move(payload)});
  }
};

// Records the key before it answers, so a refused forward still shows up in keys. With refusal
// unset it accepts.
class ScriptedForwarder final : public KeyForwarder {
 public:
  std::optional<ipc::IpcError> refusal;
  std::vector<std::string> keys;
  std::expected<void, ipc::IpcError> forward(std::string_view key) override {
    keys.emplace_back(key);
    if (refusal) return std::unexpected(*refusal);
    return {};
  }
};

// Member order matters: flow needs clock, keys needs memory, and links holds raw pointers to flow
// and keys. Declaring links last means it is destroyed before the objects it points to.
struct LinkFixture {
  testkit::ScratchHome home;
  std::shared_ptr<testkit::FakeClock> clock = std::make_shared<testkit::FakeClock>(testkit::utc_at(2026, 12, 14));
  AuthFlow flow{clock};
  std::shared_ptr<MemoryStore> memory = std::make_shared<MemoryStore>();
  ApiKeyStore keys{memory};
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<ScriptedForwarder> forwarder = std::make_shared<ScriptedForwarder>();
  // The task runner calls the task at once on the same thread, so store, sink and forwarder can be
  // read as soon as handle_open_url returns.
  SignInLinks links{{&flow, &keys, sink, forwarder, [](std::function<void()> task) { task(); }}};

  std::string link(const std::string& state, const std::string& key = kLinkKey) {
    return "vorn://auth?token=" + key + "&state=" + state;
  }
  // Turns error events into "code: message" strings and skips other events, so an empty result
  // means that no error was emitted.
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& e : sink->events) {
      if (e.name == "vorn://error") out.push_back(e.payload["code"].get<std::string>() + ": " + e.payload["message"].get<std::string>());
    }
    return out;
  }
  // Looks at the last event alone; an error emitted after a success makes this false.
  bool completed() const {
    return !sink->events.empty() && sink->events.back().name == "vorn://oauth-token-received";
  }
};

// The rows run one after another against a single pending sign-in. The correct link at the end
// completes, which shows that none of the refusals used it up.
TEST(SignInLink, RefusedLinksKeepThePendingSignIn) {
  struct Row {
    const char* name;
    std::string url;
    std::string error;
  };
  const std::string state(64, 'e');
  // The expected errors also fix the order of the checks: a malformed key without a state is
  // reported as a bad key, so the token is judged first. The state of 64 "e" characters is not the
  // pending one, yet no row reports a mismatch, because these links fail before states are
  // compared.
  const Row rows[] = {
      {"other scheme", "https://auth?token=" + kLinkKey + "&state=" + state, "bad_request: unexpected scheme: https"},
      {"login action", "vorn://login?token=" + kLinkKey + "&state=" + state, "bad_request: unsupported vorn:// action: login"},
      {"nothing", "vorn://auth", "bad_request: vorn://auth missing or empty `token` query param"},
      {"empty token", "vorn://auth?token=&state=" + state, "bad_request: vorn://auth missing or empty `token` query param"},
      {"plus in token", "vorn://auth?token=vk-link0123+456789abcdefgh&state=" + state,
       "bad_request: vorn://auth `token` is not a well-formed Vorn key"},
      {"malformed key, no state", "vorn://auth?token=vk-short", "bad_request: vorn://auth `token` is not a well-formed Vorn key"},
      {"missing state", "vorn://auth?token=" + kLinkKey, "bad_request: vorn://auth missing or empty `state` query param"},
      // The parser drops white space inside a link, so this is a token too.
      {"tab in the token's name, missing state", "vorn://auth?tok\ten=" + kLinkKey,
       "bad_request: vorn://auth missing or empty `state` query param"},
      {"19 characters", "vorn://auth?state=" + state + "&token=vk-0123456789abcdef",
       "bad_request: vorn://auth `token` is not a well-formed Vorn key"},
  };
  LinkFixture f;
  const std::string pending = f.flow.begin_auth();
  testkit::LogCapture logs;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clearing here makes errors() hold this row's result and nothing from the rows before.
    f.sink->events.clear();
    f.links.handle_open_url({row.url});
    EXPECT_EQ(f.errors(), std::vector<std::string>{row.error});
  }
  EXPECT_FALSE(f.memory->secret);
  EXPECT_EQ(logs.count("deep-link rejected url="), std::size(rows));
  f.links.handle_open_url({f.link(pending)});
  EXPECT_TRUE(f.completed());
  EXPECT_EQ(f.memory->secret, kLinkKey);
  EXPECT_EQ(f.forwarder->keys, std::vector<std::string>{kLinkKey});
  EXPECT_EQ(f.sink->events.back().payload, nlohmann::json({{"state", pending}}));
  // Several refused links carry the whole key, and so does the accepted one; neither path may
  // write it to the log.
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find(kLinkKey), std::string::npos) << line;
}

TEST(SignInLink, AcceptedActionForms) {
  for (const std::string form : {"vorn://AUTH?", "vorn:auth?", "vorn:///auth?", "VORN://Auth/?"}) {
    SCOPED_TRACE(form);
    LinkFixture f;
    const std::string state = f.flow.begin_auth();
    f.links.handle_open_url({form + "token=" + kLinkKey + "&state=" + state});
    EXPECT_TRUE(f.completed()) << (f.errors().empty() ? "" : f.errors().front());
  }
}

TEST(SignInLink, LastParameterWins) {
  LinkFixture f;
  const std::string state = f.flow.begin_auth();
  // The first token is malformed and the first state is wrong, so the sign-in can complete only if
  // the later value of each pair is used.
  f.links.handle_open_url({"vorn://auth?token=vk-bad&state=x&token=" + kLinkKey + "&state=" + state});
  EXPECT_TRUE(f.completed());
}

// A well-formed link with the wrong state ends the pending sign-in, unlike the malformed links
// above. This leaves one guess for each begin_auth.
TEST(SignInLink, StateMismatchesClearThePendingSignIn) {
  const std::string mismatch = "bad_request: sign-in state did not match a pending request; start sign-in from the Vorn app";
  struct Row {
    const char* name;
    std::function<std::string(const std::string&)> wrong_state;
  };
  // The first row keeps the length at 64 and swaps the last character, "a" for "b" or anything
  // else for "a", so it differs whatever the token was. The others have 65 and 63 characters.
  const Row rows[] = {
      {"last character", [](const std::string& s) { return s.substr(0, 63) + (s.back() == 'a' ? "b" : "a"); }},
      {"longer", [](const std::string& s) { return s + "0"; }},
      {"shorter", [](const std::string& s) { return s.substr(1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LinkFixture f;
    const std::string state = f.flow.begin_auth();
    testkit::LogCapture logs;
    f.links.handle_open_url({f.link(row.wrong_state(state))});
    // This state was right a moment ago, but the mismatch has cleared it, so the same error comes
    // back a second time.
    f.links.handle_open_url({f.link(state)});
    EXPECT_EQ(f.errors(), (std::vector<std::string>{mismatch, mismatch}));
    EXPECT_EQ(logs.count("deep-link rejected: no matching pending sign-in (CSRF state mismatch or expired)"), 2u);
    EXPECT_FALSE(f.memory->secret);
    EXPECT_TRUE(f.forwarder->keys.empty());
  }
}

TEST(SignInLink, OnlyTheFirstOfTwoCorrectLinksCounts) {
  LinkFixture f;
  const std::string state = f.flow.begin_auth();
  // Both links arrive in one call and are handled in order. The first uses up the pending state,
  // so the second is a mismatch and its key is not forwarded.
  f.links.handle_open_url({f.link(state), f.link(state)});
  ASSERT_EQ(f.sink->events.size(), 2u);
  EXPECT_EQ(f.sink->events[0].name, "vorn://oauth-token-received");
  EXPECT_EQ(f.sink->events[1].name, "vorn://error");
  EXPECT_EQ(f.forwarder->keys.size(), 1u);
}

// The limit is inclusive: a link at exactly 300 s still works, and one nanosecond more is too
// late. The fake clock moves by exact steps, so no real waiting blurs the edge.
TEST(SignInLink, LinkLifetimeIsThreeHundredSeconds) {
  struct Row {
    const char* name;
    std::chrono::nanoseconds after;
    bool completes;
  };
  const Row rows[] = {
      {"at once", std::chrono::nanoseconds(0), true},
      {"exactly 300 s", std::chrono::seconds(300), true},
      {"300 s and 1 ns", std::chrono::seconds(300) + std::chrono::nanoseconds(1), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LinkFixture f;
    const std::string state = f.flow.begin_auth();
    f.clock->advance(row.after);
    f.links.handle_open_url({f.link(state)});
    EXPECT_EQ(f.completed(), row.completes);
  }
}

// One unparsable address drops the whole batch, including the correct link ahead of it, without an
// event or a log line. The pending sign-in is untouched, so the same link works when it comes
// alone.
TEST(SignInLink, ABadPayloadDoesNothing) {
  LinkFixture f;
  const std::string state = f.flow.begin_auth();
  testkit::LogCapture logs;
  f.links.handle_open_url({f.link(state), "not a url"});
  EXPECT_TRUE(f.sink->events.empty());
  EXPECT_TRUE(logs.lines().empty());
  f.links.handle_open_url({f.link(state)});
  EXPECT_TRUE(f.completed());
}

// The key is stored before it is forwarded, and a refusal by the daemon does not undo that. The
// user sees the daemon's error while the key remains in the store.
TEST(SignInLink, ForwardRefusalIsEmittedAndTheKeyStaysStored) {
  LinkFixture f;
  f.forwarder->refusal = ipc::IpcError::bad_request("api key must start with vk-");
  const std::string state = f.flow.begin_auth();
  testkit::LogCapture logs;
  f.links.handle_open_url({f.link(state)});
  EXPECT_EQ(f.errors(), std::vector<std::string>{"bad_request: api key must start with vk-"});
  EXPECT_EQ(f.memory->secret, kLinkKey);
  EXPECT_EQ(logs.count("daemon POST /api/key failed err=api key must start with vk-"), 1u);
}

TEST(SignInLink, RedactedLinks) {
  // Names are compared after decoding, and %65 is "e", so "tok%65n" counts as a token as well. The
  // text outside the values is kept as written, including the escape and the fragment.
  EXPECT_EQ(redact_link("vorn://auth?token=" + kLinkKey + "&state=s&tok%65n=x#f"),
            "vorn://auth?token=[redacted]&state=s&tok%65n=[redacted]#f");
  // The line break inside the name is ignored for the comparison but kept in the output.
  EXPECT_EQ(redact_link("vorn://auth?to\r\nken=" + kLinkKey + "&x=1"), "vorn://auth?to\r\nken=[redacted]&x=1");
  EXPECT_EQ(redact_link("vorn://auth"), "vorn://auth");
}

}  // namespace
}  // namespace vorn::desktop::auth
