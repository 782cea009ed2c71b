/*
 * Runs the browser sign-in end to end with substitutes on both sides. ScriptedBrowser finds the
 * loopback port in the authorize address and calls back on it, while a TLS FakeUpstream plays the
 * vendor that trades the code for a key. BrowserFixture wires the two into the settings,
 * WholeSignIn adds a scratch home, a key store and a daemon client, and StoppableSignIn adds a
 * recording daemon and the stop registry. The tests compare the returned result with the side
 * effects: vendor requests, stored key, daemon requests and log lines.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/auth/api_key_store.hpp"
#include "desktop/auth/browser_sign_in.hpp"
#include "desktop/auth/pkce.hpp"
#include "desktop/auth/sign_in_waits.hpp"
#include "core/percent_decode.hpp"
#include "desktop/client/ipc_client.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/loopback_client.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/kit/test_ca.hpp"

namespace vorn::desktop::auth {
namespace {

// Its 24 characters pass the check on the key's shape that the 19-character key in FailureTable
// fails.
const std::string kBrowserKey = "vk-browser0123456789abcd";

// Follows the sign-in page's redirect as a browser would once the user has
// signed in: GET redirect_uri?code=…&state=… (the state possibly changed).
class ScriptedBrowser final : public UrlOpener {
 public:
  std::string code = "the-code";
  bool tamper_state = false;
  bool come_back = true;
  // Instead of coming back, what the user does once the page is open.
  std::function<void(std::uint16_t port)> meanwhile;
  std::map<std::string, std::string> opened;  // the authorize address's parameters
  std::string address;
  std::uint16_t port = 0;

  // Destroying a std::thread that is still joinable ends the process, so the visit is waited for
  // first.
  ~ScriptedBrowser() override { join(); }

  void join() {
    if (visit_.joinable()) visit_.join();
  }

  // Records the address, then makes the visit on a thread of its own, so that open() returns
  // without waiting for the listener's reply. Tests read address, opened and port after the
  // sign-in has returned.
  std::expected<void, std::string> open(std::string_view text) override {
    address = std::string(text);
    for (auto& [name, value] : core::form_pairs(address.substr(address.find('?') + 1))) opened[name] = value;
    const std::string redirect = opened["redirect_uri"];
    port = static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
    if (!come_back) {
      if (meanwhile) visit_ = std::thread([this, p = port] { meanwhile(p); });
      return {};
    }
    std::string state = opened["state"];
    // Changes one character and keeps the length: a final 'a' becomes 'b', anything else becomes
    // 'a', so the result is sure to differ.
    if (tamper_state) state.back() = state.back() == 'a' ? 'b' : 'a';
    // Code and state go in without percent-encoding, so a code set by a test must hold no
    // characters with a meaning in a query, such as & or +.
    const std::string request = "GET /callback?code=" + code + "&state=" + state + " HTTP/1.1\r\n\r\n";
    // The request and port are copied into the lambda because the local string is gone once open()
    // returns.
    visit_ = std::thread([request, p = port] {
      const int fd = testkit::connect_loopback(testkit::LoopbackClient::IPv4, p);
      if (fd < 0) return;
      (void)!::write(fd, request.data(), request.size());
      // Reading until the server closes keeps the connection open while the reply is still being
      // sent.
      char buffer[1024];
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
      ::close(fd);
    });
    return {};
  }

 private:
  std::thread visit_;
};

// Member order matters. The vendor needs the certificate from ca, and settings and browser are
// declared after the vendor, so they are destroyed first and the visit thread is joined while the
// vendor still exists.
struct BrowserFixture {
  std::vector<std::unique_ptr<testkit::ScopedEnv>> no_proxy;
  testkit::TestCa ca = testkit::make_test_ca();
  testkit::TempDir dir;
  testkit::FakeUpstream vendor{{.tls = ca.server}};
  std::shared_ptr<ScriptedBrowser> browser = std::make_shared<ScriptedBrowser>();
  BrowserSignInSettings settings;

  BrowserFixture() {
    // Both spellings are unset for the life of the fixture, so that a proxy configured on the
    // machine does not come between the sign-in and the local vendor.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      no_proxy.push_back(std::make_unique<testkit::ScopedEnv>(name, std::nullopt));
    }
    testkit::write_file(dir.path() / "ca.pem", ca.ca_cert_pem);
    // The vendor's certificate comes from the test CA, so the sign-in is given that CA's file. The
    // 20 seconds are an upper limit; a callback ends the wait sooner.
    settings = {vendor.base_url(), dir.path() / "ca.pem", std::chrono::seconds(20), browser};
    // This is the default answer; a test that needs another one replaces it after construction.
    vendor.reply_always(testkit::FakeReply::json(200, R"({"api_key":")" + kBrowserKey + R"("})"));
  }
};

TEST(BrowserSignIn, ExchangesTheCodeWithTheVerifierOfTheChallenge) {
  BrowserFixture f;
  // Capturing starts before the sign-in, so the search for secrets below covers the lines it
  // writes from its start.
  testkit::LogCapture logs;
  auto key = obtain_key_in_browser(f.settings);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, kBrowserKey);
  EXPECT_TRUE(f.browser->address.starts_with(f.vendor.base_url() + "/desktop/authorize?response_type=code&state="));
  const auto requests = f.vendor.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto body = nlohmann::json::parse(requests[0].body);
  // The test cannot know the verifier beforehand, so it takes it from the request and then checks
  // the rest of the body around it.
  const std::string verifier = body["code_verifier"];
  // Comparing the text rather than the parsed JSON also fixes the field order and the absence of
  // spaces.
  EXPECT_EQ(requests[0].body, R"({"code":"the-code","code_verifier":")" + verifier + R"(","redirect_uri":")" +
                                  f.browser->opened["redirect_uri"] + R"("})");
  // The challenge went out with the authorize address and the verifier with the exchange;
  // recomputing one from the other shows that both belong to the same attempt.
  EXPECT_EQ(pkce_challenge(verifier), f.browser->opened["code_challenge"]);
  // The state passes through the browser's address, so a verifier equal to it would no longer be
  // held back until the exchange.
  EXPECT_NE(verifier, f.browser->opened["state"]);
  EXPECT_EQ(logs.count("browser sign-in: waiting for loopback callback port="), 1u);
  for (const auto& line : logs.lines()) {
    for (const std::string& secret : {kBrowserKey, verifier, f.browser->opened["state"], std::string("the-code")}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST(BrowserSignIn, FailureTable) {
  struct Row {
    const char* name;
    // Runs after the fixture is built, so a reply set here takes the place of the default one.
    std::function<void(BrowserFixture&)> arrange;
    std::string message;
  };
  const Row rows[] = {
      {"bad state", [](BrowserFixture& f) { f.browser->tamper_state = true; }, "sign-in callback failed verification"},
      {"19-character key",
       [](BrowserFixture& f) { f.vendor.reply_always(testkit::FakeReply::json(200, R"({"api_key":"vk-0123456789abcdef"})")); },
       "server returned a malformed API key"},
      {"400", [](BrowserFixture& f) { f.vendor.reply_always(testkit::FakeReply::json(400, "{}")); },
       "sign-in rejected by server (HTTP 400 Bad Request)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new fixture for each row keeps a changed reply or a visit thread from reaching the next
    // row.
    BrowserFixture f;
    row.arrange(f);
    auto key = obtain_key_in_browser(f.settings);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), row.message);
  }
}

TEST(BrowserSignIn, DeadlinePassesAndThePortIsReleased) {
  BrowserFixture f;
  f.browser->come_back = false;
  // Shortened from 20 seconds because this test has to sit through the whole wait.
  f.settings.deadline = std::chrono::seconds(1);
  auto key = obtain_key_in_browser(f.settings);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "sign-in timed out; the browser callback never arrived");
  // The refused connection shows that the listener was closed before the function returned, not at
  // some later time.
  EXPECT_EQ(testkit::connect_loopback(testkit::LoopbackClient::IPv4, f.browser->port), -1);
  // Without a callback there is no code, so there is nothing to trade with the vendor.
  EXPECT_EQ(f.vendor.request_count(), 0u);
}

TEST(BrowserSignIn, BrowserThatCannotStart) {
  struct Refusing final : UrlOpener {
    // The opener's own text must reappear after the "could not open browser: " prefix.
    std::expected<void, std::string> open(std::string_view) override { return std::unexpected(std::string("no handler")); }
  };
  BrowserFixture f;
  f.settings.opener = std::make_shared<Refusing>();
  auto key = obtain_key_in_browser(f.settings);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "could not open browser: no handler");
}

// No keyring in these tests: the key lands in ~/.vorn/key of the scratch home.
class NoKeyring final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, StoreFailure> read(UnlockPrompt) override { return unavailable(); }
  std::expected<void, StoreFailure> write(std::string_view) override { return unavailable(); }
  std::expected<void, StoreFailure> remove() override { return unavailable(); }

 private:
  // Unavailable is the kind of failure that makes the key store turn to its file; a failure of
  // kind Other would be returned to the caller instead.
  static std::unexpected<StoreFailure> unavailable() {
    return std::unexpected(StoreFailure{StoreFailure::Kind::Unavailable, "no bus"});
  }
};

// The members are built from top to bottom: the scratch home is in place before the key store, and
// the port is chosen before the client whose address contains it.
struct WholeSignIn : BrowserFixture {
  testkit::ScratchHome home;
  // Keeps a VORN_API_KEY set in the surrounding environment from supplying a key of its own.
  testkit::ScopedEnv no_env_key{"VORN_API_KEY", std::nullopt};
  ApiKeyStore keys{std::make_shared<NoKeyring>()};
  // Nothing listens here until a test starts a daemon on it, which is what makes the daemon-down
  // case work.
  std::uint16_t daemon_port = testkit::free_port();
  client::IpcClient client{{"http://127.0.0.1:" + std::to_string(daemon_port)}};
};

TEST(BrowserSignIn, DaemonDownLeavesTheKeyStoredAndAnswersTheClientError) {
  WholeSignIn f;
  testkit::LogCapture logs;
  const auto status = browser_signin(f.settings, f.keys, f.client);
  ASSERT_FALSE(status);
  // Sending the same key directly yields the client's own error, so the test compares the two
  // instead of spelling out the transport's wording.
  const auto direct = f.client.set_api_key(kBrowserKey);
  ASSERT_FALSE(direct);
  EXPECT_EQ(status.error().code, direct.error().code);
  // The transport's text counts the milliseconds it tried.
  const auto untimed = [](const std::string& text) { return std::regex_replace(text, std::regex(" after \\d+ ms"), ""); };
  EXPECT_EQ(untimed(status.error().message), untimed(direct.error().message));
  // The key is stored before it is sent, so a failed send does not lose it.
  EXPECT_EQ(f.keys.read_api_key().value(), kBrowserKey);
  EXPECT_EQ(logs.count("browser sign-in complete"), 0u);
}

TEST(BrowserSignIn, RealDaemonTakesTheKey) {
  WholeSignIn f;
  // The daemon gets the same scratch home and the port that f.client already points to.
  testkit::DaemonProcess daemon(f.home.home(), "daemon", {"--port", std::to_string(f.daemon_port)});
  ASSERT_TRUE(daemon.wait_listening())
      << daemon.out() << daemon.err();
  // Asked before the sign-in, so that the configured state seen later can be put down to it.
  const auto before = f.client.key_status();
  ASSERT_TRUE(before) << before.error().message;
  ASSERT_FALSE(before->configured);

  testkit::LogCapture logs;
  const auto status = browser_signin(f.settings, f.keys, f.client);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(status->configured);
  EXPECT_EQ(f.keys.read_api_key().value(), kBrowserKey);
  // A second question to the daemon checks its own state, not just the status that the sign-in
  // handed back.
  const auto after = f.client.key_status();
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_TRUE(after->configured);
  EXPECT_EQ(logs.count("browser sign-in complete; key stored"), 1u);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find(kBrowserKey), std::string::npos) << line;
}

TEST(BrowserSignIn, KeyThatCannotBeStoredIsNotSent) {
  WholeSignIn f;
  // With no keyring and no profile folder, both places for the key are ruled out and storing has
  // to fail.
  const ApiKeyStore homeless{std::make_shared<NoKeyring>(), {[] { return std::optional<std::filesystem::path>(); }}};
  // This daemon would accept a connection and count it, so a count of zero means that nothing was
  // sent, not that sending failed.
  testkit::FakeUpstream daemon;
  const client::IpcClient client{{daemon.base_url()}};
  const auto status = browser_signin(f.settings, homeless, client);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().code, ipc::IpcErrorCode::Internal);
  // The key store's own message is passed on behind a "keychain: " prefix.
  EXPECT_EQ(status.error().message, "keychain: home directory could not be determined");
  EXPECT_EQ(daemon.request_count(), 0u);
}

// Asks the listener for something other than the callback and reads its
// 204, which shows that the sign-in is waiting for the browser now.
bool listener_waits(std::uint16_t port) {
  const int fd = testkit::connect_loopback(testkit::LoopbackClient::IPv4, port);
  if (fd < 0) return false;
  const std::string request = "GET /favicon.ico HTTP/1.1\r\n\r\n";
  (void)!::write(fd, request.data(), request.size());
  std::string reply;
  char buffer[256];
  // A read returns 0 once the listener closes the connection, which marks the end of the reply.
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return reply.starts_with("HTTP/1.1 204");
}

struct StoppableSignIn : WholeSignIn {
  testkit::FakeUpstream daemon;
  // Points to the counting daemon above; the inherited client keeps its own port, where nothing
  // listens.
  const client::IpcClient daemon_client{{daemon.base_url()}};
  SignInWaits waits;
};

// "Stop waiting" while the browser has not come back: the wait ends at once
// (well before the 20 s deadline), the port refuses the browser's callback
// from then on, and nothing is traded, stored or sent to the daemon.
TEST(BrowserSignIn, StoppedWhileWaitingClosesTheListenerAndStoresNothing) {
  StoppableSignIn f;
  // The ticket is entered under the name that stop() is later given; the name is what ties the two
  // together.
  auto ticket = f.waits.enter("page-1");
  // Atomic because the browser's thread writes it while this thread runs the sign-in.
  std::atomic<bool> ended_a_wait = false;
  f.browser->come_back = false;
  f.browser->meanwhile = [&](std::uint16_t port) {
    // The stop waits for the 204, so it meets a sign-in that is already listening and not one that
    // has yet to begin.
    if (listener_waits(port)) ended_a_wait = f.waits.stop("page-1");
  };
  testkit::LogCapture logs;
  const auto status = browser_signin(f.settings, f.keys, f.daemon_client, &ticket);
  // browser_signin() can return while the other thread is still inside stop(). Joining makes the
  // flag final and keeps that thread from outliving the locals it refers to.
  f.browser->join();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, kSignInStopped);
  EXPECT_EQ(status.error().code, ipc::IpcErrorCode::Internal);
  EXPECT_TRUE(ended_a_wait);
  // This is the port the browser was given, so a late callback would find nobody there.
  EXPECT_EQ(testkit::connect_loopback(testkit::LoopbackClient::IPv4, f.browser->port), -1);
  EXPECT_EQ(f.vendor.request_count(), 0u);
  EXPECT_EQ(f.daemon.request_count(), 0u);
  EXPECT_FALSE(f.keys.read_api_key().value());
  EXPECT_EQ(logs.count("browser sign-in stopped; nothing stored"), 1u);
}

// The browser came back just before the stop: the key the exchange brings
// is dropped, not stored.
TEST(BrowserSignIn, StopWhileTheCodeIsTradedStoresNothing) {
  StoppableSignIn f;
  auto ticket = f.waits.enter("page-1");
  std::atomic<bool> ended_a_wait = false;
  // The handler runs while the sign-in is waiting for the vendor's answer, which places the stop
  // exactly between the callback and the storing. The reply is still a good key, so the stop alone
  // can explain why none is stored.
  f.vendor.set_handler([&](const testkit::FakeRequest&) {
    ended_a_wait = f.waits.stop("page-1");
    return testkit::FakeReply::json(200, R"({"api_key":")" + kBrowserKey + R"("})");
  });
  const auto status = browser_signin(f.settings, f.keys, f.daemon_client, &ticket);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, kSignInStopped);
  EXPECT_EQ(status.error().code, ipc::IpcErrorCode::Internal);
  EXPECT_TRUE(ended_a_wait);
  // One request shows that the exchange did take place and that the stop came too late to prevent
  // it.
  EXPECT_EQ(f.vendor.request_count(), 1u);
  EXPECT_EQ(f.daemon.request_count(), 0u);
  EXPECT_FALSE(f.keys.read_api_key().value());
}

// The stop and the start are separate tasks: a stop that comes first stops
// its sign-in before the browser opens; the newest 16 such stops are kept.
// A sign-in storing its key is past stopping; a nameless one is never
// stopped.
TEST(SignInWaits, StopsBeforeTheStartAndNotAfterTheCommit) {
  StoppableSignIn f;
  // False means that no running sign-in was ended; the name is remembered all the same, as the
  // next two lines show.
  EXPECT_FALSE(f.waits.stop("early"));
  auto early = f.waits.enter("early");
  EXPECT_TRUE(early.stopped());
  // The ticket is already stopped when the sign-in begins, so it has to give up before it reaches
  // the opener.
  const auto status = browser_signin(f.settings, f.keys, f.daemon_client, &early);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, kSignInStopped);
  EXPECT_EQ(f.browser->address, "") << "no browser opened";

  // The bound is inclusive, so this makes one stop more than is kept: with a limit of 16 the names
  // run from gone-0 to gone-16, and the seventeenth pushes out gone-0.
  for (std::size_t i = 0; i <= SignInWaits::kEarlyStops; ++i) f.waits.stop("gone-" + std::to_string(i));
  EXPECT_FALSE(f.waits.enter("gone-0").stopped()) << "the oldest early stop was dropped";
  // gone-1 is now the oldest stop still remembered, which shows that just one was dropped.
  EXPECT_TRUE(f.waits.enter("gone-1").stopped());

  auto storing = f.waits.enter("storing");
  // A successful commit is the point of no return: the stop that follows answers false and leaves
  // the ticket unstopped.
  EXPECT_TRUE(storing.commit());
  EXPECT_FALSE(f.waits.stop("storing"));
  EXPECT_FALSE(storing.stopped());
  // Sign-ins without a name would all share the empty one, so a stop for it must neither take
  // effect nor be remembered.
  auto nameless = f.waits.enter("");
  EXPECT_FALSE(f.waits.stop(""));
  EXPECT_FALSE(nameless.stopped());
  EXPECT_TRUE(nameless.commit());
}

}  // namespace
}  // namespace vorn::desktop::auth
