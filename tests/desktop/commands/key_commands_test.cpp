// The account key commands with the key store of the run: the real Secret
// Service when the binary runs under tests/desktop/secret-service-session in
// "keyring" mode, else ~/.vorn/key.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "core/curl_handles.hpp"
#include "core/percent_decode.hpp"
#include "desktop/auth/secret_service_store.hpp"
#include "ipc/api_key_shape.hpp"
#include "tests/desktop/commands/daemon_fixtures.hpp"
#include "tests/kit/log_capture.hpp"

namespace vorn::desktop::commands::test {
namespace {

namespace fs = std::filesystem;
using ipc::IpcError;
using ipc::IpcErrorCode;
using testkit::FakeReply;
using Json = nlohmann::ordered_json;

// The last four characters of the two keys, wxyz and abcd, are the tails that the statuses below
// expect.
const std::string kAccountKey = "vk-account0123456789wxyz";
const std::string kOtherKey = "vk-another0123456789abcd";
const Json kUnconfigured = Json::parse(R"({"configured":false,"key_tail":null})");

bool keyring_run() {
  const char* mode = std::getenv("VORN_KEYRING_MODE");
  // The null check comes first because a string_view must not be built from a null pointer when
  // the variable is unset.
  return mode != nullptr && std::string_view(mode) == "keyring";
}

// Outside a keyring run the store is given no credential service, so the key goes to the file that
// key_file() names.
std::shared_ptr<const auth::ApiKeyStore> run_store() {
  if (keyring_run()) {
    return std::make_shared<auth::ApiKeyStore>(std::make_shared<auth::SecretServiceStore>(core::build::kAppId));
  }
  return std::make_shared<auth::ApiKeyStore>(no_credential_store());
}

// A scratch home, a stand-in daemon and a desktop whose key store starts
// empty (the keyring outlives each test).
struct KeyFixture {
  testkit::ScratchHome home;
  StandInDaemon daemon{home};
  Harness desktop{state_for(daemon.base())};

  // The harness's own store is replaced before the first command runs, so commands and checks look
  // at the same place. Deleting must succeed even when nothing is stored.
  KeyFixture() {
    desktop.keys = run_store();
    EXPECT_TRUE(desktop.keys->delete_api_key());
  }

  // A failed read and an empty store both come back as nullopt.
  std::optional<std::string> stored() const { return desktop.keys->read_api_key().value_or(std::nullopt); }
  fs::path key_file() const { return home.vorn() / "key"; }
  // A desktop with the same key store whose daemon is not running.
  std::unique_ptr<Harness> daemon_down() const {
    // The port was free a moment ago and nothing is started on it, so calls to this daemon fail to
    // connect while the shared store still answers.
    auto down = std::make_unique<Harness>(state_for(loopback_base(testkit::free_port())));
    down->keys = desktop.keys;
    return down;
  }
};

void expect_error(const Reply& reply, const IpcError& error) {
  EXPECT_EQ(reply.kind, Reply::Kind::Error) << describe(reply);
  EXPECT_EQ(reply.value, error_value(error));
}

TEST(KeyCommands, SetChecksTheShapeBeforeStoringAnything) {
  KeyFixture f;
  // The extra member "other" must not reach the page: the answer is compared as text, which fixes
  // both its members and their order.
  f.daemon.reply(FakeReply::json(200, R"({"configured":true,"key_tail":"wxyz","other":1})"));
  const Reply set = f.desktop.call("set_api_key", {{"apiKey", kAccountKey}});
  ASSERT_EQ(set.kind, Reply::Kind::Result) << describe(set);
  EXPECT_EQ(set.value.dump(), R"({"configured":true,"key_tail":"wxyz"})");
  EXPECT_EQ(f.stored(), kAccountKey);
  if (keyring_run()) {
    EXPECT_FALSE(fs::exists(f.key_file()));
  } else {
    EXPECT_EQ(testkit::file_mode(f.key_file()), 0600u);
  }

  // In turn: too short, a trailing space that is not trimmed away, a prefix in capitals, and
  // nothing at all.
  const std::string pastes[] = {"vk-short", kOtherKey + " ", "VK" + kOtherKey.substr(2), ""};
  for (const std::string& paste : pastes) {
    SCOPED_TRACE(paste);
    expect_error(f.desktop.call("set_api_key", {{"apiKey", paste}}), ipc::invalid_key_shape_error());
  }
  // The first key is still stored and its POST is still the single request, so the refused pastes
  // reached neither the store nor the daemon.
  EXPECT_EQ(f.stored(), kAccountKey);
  EXPECT_EQ(f.daemon.request_lines(), (std::vector<std::string>{R"(POST /api/key {"api_key":")" + kAccountKey + R"("})"}));
}

TEST(KeyCommands, KeyRefusedByTheDaemonStaysStored) {
  KeyFixture f;
  f.daemon.reply(FakeReply::json(503, R"({"code":"busy","message":"later"})"));
  // The key is stored before the daemon is told, and the daemon's refusal does not undo that: the
  // caller gets the busy error while the key stays.
  expect_error(f.desktop.call("set_api_key", {{"apiKey", kOtherKey}}), {IpcErrorCode::Busy, "later"});
  EXPECT_EQ(f.stored(), kOtherKey);
  EXPECT_TRUE(f.desktop.call("get_api_key_status").is_result(Json::parse(R"({"configured":true,"key_tail":"abcd"})")));
  EXPECT_EQ(f.daemon.requests().size(), 1u);  // the status came from the store alone
}

TEST(KeyCommands, StatusOfAStoredKeyIsItsLastFourCharacters) {
  struct Row {
    const char* name;
    std::string stored;
    std::string tail;
  };
  // The tail counts characters and not bytes: é takes two bytes in UTF-8, so the last row's tail
  // is four characters in eight bytes. A key of four characters or fewer is shown whole. These
  // rows go straight into the store, which takes "abc" although set_api_key would refuse its
  // shape.
  const Row rows[] = {
      {"ordinary key", kAccountKey, "wxyz"},
      {"three characters", "abc", "abc"},
      {"four characters", "abcd", "abcd"},
      {"non-ASCII last character", "vk-key0123456789abcdéf", "cdéf"},
      {"only non-ASCII", "ééééé", "éééé"},
  };
  KeyFixture f;
  // With no daemon to ask, a right answer can only come from the store.
  const auto down = f.daemon_down();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(f.desktop.keys->write_api_key(row.stored));
    const Reply status = down->call("get_api_key_status");
    ASSERT_EQ(status.kind, Reply::Kind::Result) << describe(status);
    EXPECT_EQ(status.value, (Json{{"configured", true}, {"key_tail", row.tail}}));
  }
}

TEST(KeyCommands, NothingStoredAsksTheDaemonAndToleratesItsAbsence) {
  KeyFixture f;
  f.daemon.reply(FakeReply::json(200, R"({"configured":true,"key_tail":"9876"})"));
  EXPECT_TRUE(f.desktop.call("get_api_key_status").is_result(Json::parse(R"({"configured":true,"key_tail":"9876"})")));

  const auto down = f.daemon_down();
  testkit::LogCapture logs;
  EXPECT_TRUE(down->call("get_api_key_status").is_result(kUnconfigured));
  // The match stops at the opening of the address, since the port after it differs between runs.
  EXPECT_EQ(logs.count("warning vorn_desktop::commands: daemon key_status read failed; reporting unconfigured "
                       "error=error sending request for url ("),
            1u)
      << ::testing::PrintToString(logs.lines());
}

TEST(KeyCommands, SignOutHaltsWhileToolsCouldNotBeRestored) {
  KeyFixture f;
  ASSERT_TRUE(f.desktop.keys->write_api_key(kAccountKey));
  // One tool was restored and two failed. The failures alone make up the message, counted as 2 and
  // joined as "codex (drift); zed (busy)".
  f.daemon.reply(FakeReply::json(200, R"({"disconnected":[{"tool":"cursor","restored_from_backup":true}],)"
                                      R"("failed":[{"tool":"codex","reason":"drift"},)"
                                      R"({"tool":"zed","reason":"busy"}]})"));
  expect_error(f.desktop.call("clear_api_key"),
               IpcError::internal("Sign-out halted: could not restore 2 tool(s) to their original config, so they "
                                  "were left connected rather than broken. Resolve and retry: "
                                  "codex (drift); zed (busy)"));
  EXPECT_EQ(f.stored(), kAccountKey);
  // The reset is the single request: the halt comes before the key is deleted from the daemon or
  // from the store, so the sign-out can be tried again.
  EXPECT_EQ(f.daemon.request_lines(), (std::vector<std::string>{"POST /api/tools/reset "}));
  EXPECT_TRUE(f.desktop.app.events().empty());
}

TEST(KeyCommands, SignOutRestoresToolsThenForgetsTheKeyEverywhere) {
  KeyFixture f;
  ASSERT_TRUE(f.desktop.keys->write_api_key(kAccountKey));
  f.daemon.set_handler([](const testkit::FakeRequest& request) {
    if (request.method == "DELETE") return FakeReply::json(200, kUnconfigured.dump());
    return FakeReply::json(200, R"({"disconnected":[],"failed":[]})");
  });
  EXPECT_TRUE(f.desktop.call("clear_api_key").is_result(kUnconfigured));
  EXPECT_EQ(f.stored(), std::nullopt);
  EXPECT_FALSE(fs::exists(f.key_file()));
  // The order matters: tools get their own configuration back first, and the key is dropped once
  // that has worked. The reverse could leave tools connected with no key behind them.
  EXPECT_EQ(f.daemon.request_lines(), (std::vector<std::string>{"POST /api/tools/reset ", "DELETE /api/key "}));
}

// Comes back from the sign-in page to the loopback listener, as a signed-in
// user's browser would.
class ReturningBrowser {
 public:
  // Destroying a std::thread that is still joinable ends the program, so the visit is awaited
  // here.
  ~ReturningBrowser() {
    if (visit_.joinable()) visit_.join();
  }

  void visit(const std::string& address) {
    std::map<std::string, std::string> query;
    // The pairs come back decoded, so redirect_uri can be used as an address at once. In an
    // address without a question mark, npos + 1 wraps to 0 and the whole text is parsed.
    for (auto& [name, value] : core::form_pairs(address.substr(address.find('?') + 1))) query[name] = value;
    const std::string callback = query["redirect_uri"] + "?code=the-code&state=" + query["state"];
    // The visit runs on its own thread so that opening the browser returns at once. Waiting here
    // for the listener's answer could hold up the very sign-in that has to give it.
    visit_ = std::thread([callback] {
      core::CurlEasy easy(curl_easy_init());
      curl_easy_setopt(easy.get(), CURLOPT_URL, callback.c_str());
      curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
      // The body is thrown away, but its full size must be returned or curl stops the transfer
      // with an error. The plus sign turns the lambda into a plain function pointer, which a
      // variadic call needs.
      curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
      curl_easy_perform(easy.get());
    });
  }

 private:
  std::thread visit_;
};

TEST(KeyCommands, BrowserSignInAnswersWhatTheSignInAnswers) {
  // Proxy settings of the machine would send the loopback requests elsewhere, so both spellings
  // are unset until the test ends.
  std::vector<std::unique_ptr<testkit::ScopedEnv>> no_proxy;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    no_proxy.push_back(std::make_unique<testkit::ScopedEnv>(name, std::nullopt));
  }
  testkit::FakeUpstream vendor;
  vendor.reply_always(FakeReply::json(200, R"({"api_key":")" + kAccountKey + R"("})"));
  // Declared before the fixture, whose callback refers to it, so that it is destroyed after the
  // fixture.
  ReturningBrowser browser;
  KeyFixture f;
  f.daemon.reply(FakeReply::json(200, R"({"configured":true,"key_tail":"wxyz"})"));
  f.desktop.web_base = vendor.base_url();
  f.desktop.urls->then = [&](const std::string& address) { browser.visit(address); };

  const Json signed_in = Json::parse(R"({"configured":true,"key_tail":"wxyz"})");
  EXPECT_TRUE(f.desktop.call("begin_browser_signin").is_result(signed_in));
  EXPECT_EQ(f.stored(), kAccountKey);
  EXPECT_EQ(f.daemon.request_lines(), (std::vector<std::string>{R"(POST /api/key {"api_key":")" + kAccountKey + R"("})"}));

  f.desktop.urls->failure = "no handler";
  expect_error(f.desktop.call("begin_browser_signin"), IpcError::internal("could not open browser: no handler"));
}

// The page's "Stop waiting" is its own command, which may reach the desktop
// before the sign-in's task has started: that sign-in then ends before the
// browser opens, with the stop's error, and nothing is stored or sent.
TEST(KeyCommands, AStopThatComesFirstEndsTheSignInBeforeTheBrowserOpens) {
  KeyFixture f;
  // The answer is false because no sign-in of that name is running yet, but the stop is remembered
  // under "wizard-7" and meets the sign-in that later comes with the same attempt.
  EXPECT_TRUE(f.desktop.call("cancel_browser_signin", {{"attempt", "wizard-7"}}).is_result(false));
  expect_error(f.desktop.call("begin_browser_signin", {{"attempt", "wizard-7"}}),
               IpcError::internal("sign-in stopped before the browser came back"));
  EXPECT_TRUE(f.desktop.urls->opened.empty());
  EXPECT_EQ(f.stored(), std::nullopt);
  EXPECT_TRUE(f.daemon.request_lines().empty());
}

}  // namespace
}  // namespace vorn::desktop::commands::test
