/*
 * Tests the step that trades a sign-in code for an API key, over real HTTPS to a fake server on
 * this machine. Vendor sets up a certificate authority, a server using its certificate and options
 * that point at both. A test scripts the reply, calls exchange_code_for_key, and then checks the
 * result and the requests the server saw. The reply must be set before the call, because the
 * exchange happens within it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/auth/token_exchange.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/kit/test_ca.hpp"

namespace vorn::desktop::auth {
namespace {

const std::string kExchangedKey = "vk-exchange0123456789abc";
const std::string kVerifier(64, 'v');
const std::string kRedirect = "http://127.0.0.1:4321/callback";

struct Vendor {
  // With the proxy variables unset for the life of the fixture, a proxy configured on the machine
  // cannot catch requests meant for the local server.
  std::vector<std::unique_ptr<testkit::ScopedEnv>> no_proxy;
  testkit::TestCa ca = testkit::make_test_ca();
  testkit::TempDir dir;
  testkit::FakeUpstream upstream{{.tls = ca.server}};
  TokenExchangeOptions options;

  Vendor() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      no_proxy.push_back(std::make_unique<testkit::ScopedEnv>(name, std::nullopt));
    }
    testkit::write_file(dir.path() / "ca.pem", ca.ca_cert_pem);
    options.web_base = upstream.base_url();
    // The server's certificate comes from the test authority, so the client accepts it only when
    // given this file.
    options.ca_file = dir.path() / "ca.pem";
  }
};

TEST(TokenExchange, SendsTheExactBodyAndReadsTheKey) {
  Vendor v;
  // The pieces join into one JSON object. Its extra "user" field must not disturb reading the key.
  v.upstream.reply_always(testkit::FakeReply::json(200, R"({"user":"x","api_key":")" + kExchangedKey + R"("})"));
  auto key = exchange_code_for_key(v.options, "c o+de", kVerifier, kRedirect);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, kExchangedKey);
  const auto requests = v.upstream.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/desktop/token");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // The body is compared byte for byte, so field order and spacing count. The code "c o+de" has to
  // arrive unchanged, without the escaping a form body would need.
  EXPECT_EQ(requests[0].body, R"({"code":"c o+de","code_verifier":")" + kVerifier + R"(","redirect_uri":")" + kRedirect + R"("})");
}

TEST(TokenExchange, FailureTable) {
  struct Row {
    const char* name;
    testkit::FakeReply reply;
    std::string message;  // exact, or a prefix when it ends with ": "
  };
  // Statuses outside the success range are reported with their number and name, and 599 has no
  // name. A 204 is a success without a body, so it fails later, when the reply is parsed.
  const Row rows[] = {
      {"400", testkit::FakeReply::json(400, R"({"error":"bad code"})"), "sign-in rejected by server (HTTP 400 Bad Request)"},
      {"302 not followed", testkit::FakeReply::text(302, "").header("Location", "/elsewhere"),
       "sign-in rejected by server (HTTP 302 Found)"},
      {"odd status", testkit::FakeReply::text(599, ""), "sign-in rejected by server (HTTP 599 <unknown status code>)"},
      {"204", testkit::FakeReply::text(204, ""), "malformed token response: "},
      {"empty object", testkit::FakeReply::json(200, "{}"), "malformed token response: "},
      {"key not a string", testkit::FakeReply::json(200, R"({"api_key":5})"), "malformed token response: "},
      {"not JSON", testkit::FakeReply::text(200, "api_key=" + kExchangedKey), "malformed token response: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh server for each row makes the request count below belong to that row alone.
    Vendor v;
    v.upstream.reply_always(row.reply);
    auto key = exchange_code_for_key(v.options, "code", kVerifier, kRedirect);
    ASSERT_FALSE(key);
    if (row.message.ends_with(": ")) {
      EXPECT_TRUE(key.error().starts_with(row.message)) << key.error();
    } else {
      EXPECT_EQ(key.error(), row.message);
    }
    // One request means that the redirect was not followed and a failure was not tried again.
    EXPECT_EQ(v.upstream.request_count(), 1u);
    // The verifier is a secret of this sign-in, and error text may reach the screen or the log.
    EXPECT_EQ(key.error().find(kVerifier), std::string::npos);
  }
}

TEST(TokenExchange, TransportFailures) {
  Vendor v;
  TokenExchangeOptions untrusted = v.options;
  // Without the authority file the client has no reason to accept the server's certificate, so the
  // connection fails before there is an HTTP status.
  untrusted.ca_file.reset();
  auto key = exchange_code_for_key(untrusted, "code", kVerifier, kRedirect);
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().starts_with("token exchange request failed: ")) << key.error();

  TokenExchangeOptions closed = v.options;
  // Nothing is started on this port, so the failure comes from connecting, and it carries the same
  // prefix as the certificate failure.
  closed.web_base = "https://127.0.0.1:" + std::to_string(testkit::free_port());
  key = exchange_code_for_key(closed, "code", kVerifier, kRedirect);
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().starts_with("token exchange request failed: ")) << key.error();
}

}  // namespace
}  // namespace vorn::desktop::auth
