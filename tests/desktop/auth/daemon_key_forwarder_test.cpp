// The link's key forward on the daemon client's request pieces.
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/auth/daemon_key_forwarder.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/foreign_listener.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::auth {
namespace {

const std::string kForwardedKey = "vk-forward0123456789abcd";
const std::string kToken(64, 'a');

struct ForwarderFixture {
  testkit::ScratchHome home;
  // The token file must exist before forward() is called; the first test checks that its content
  // arrives as the bearer token.
  ForwarderFixture() { testkit::write_file(home.vorn() / "socket-token", kToken); }
};

TEST(DaemonKeyForwarder, SendsTheKeyWithTheSocketToken) {
  ForwarderFixture f;
  testkit::FakeUpstream daemon;
  daemon.reply_always(testkit::FakeReply::json(200, R"({"configured":true,"key_tail":"abcd"})"));
  ASSERT_TRUE(DaemonKeyForwarder(daemon.base_url()).forward(kForwardedKey));
  const auto requests = daemon.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/key");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer " + kToken);
  // Comparing parsed values leaves spacing free, while an extra field would still fail the test.
  EXPECT_EQ(nlohmann::json::parse(requests[0].body), (nlohmann::json{{"api_key", kForwardedKey}}));
}

TEST(DaemonKeyForwarder, RefusalsBecomeIpcErrors) {
  struct Row {
    const char* name;
    std::optional<testkit::FakeReply> reply;  // none: nothing listens
    ipc::IpcErrorCode code;
    std::string message;  // the whole message, or its start when `prefix_only`
    // Used where the rest of the text comes from the failed connection and is not fixed by this
    // test.
    bool prefix_only = false;
  };
  // The rows cover three sources of an error: the connection itself, a JSON record whose code and
  // message are taken over, and a reply without such a record, for which the message is made from
  // the HTTP status.
  const std::vector<Row> rows = {
      {"no daemon", std::nullopt, ipc::IpcErrorCode::Internal, "daemon connect failed: ", true},
      {"error record", testkit::FakeReply::json(400, R"({"code":"bad_request","message":"api_key has the wrong shape"})"),
       ipc::IpcErrorCode::BadRequest, "api_key has the wrong shape"},
      {"plain text 502", testkit::FakeReply::text(502, "upstream down"), ipc::IpcErrorCode::Internal,
       "daemon /api/key returned HTTP 502 Bad Gateway"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ForwarderFixture f;
    // Left empty for the row without a reply, so no server starts and base keeps a port on which
    // nothing listens.
    std::optional<testkit::FakeUpstream> daemon;
    std::string base = "http://127.0.0.1:" + std::to_string(testkit::free_port());
    if (row.reply) {
      daemon.emplace();
      daemon->reply_always(*row.reply);
      base = daemon->base_url();
    }
    const auto sent = DaemonKeyForwarder(base).forward(kForwardedKey);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, row.code);
    if (row.prefix_only) {
      EXPECT_TRUE(sent.error().message.starts_with(row.message)) << sent.error().message;
    } else {
      EXPECT_EQ(sent.error().message, row.message);
    }
    // Holds for all the rows: whatever the cause, the key must not turn up in a message that may
    // be shown or logged.
    EXPECT_EQ(sent.error().message.find(kForwardedKey), std::string::npos);
  }
}

TEST(DaemonKeyForwarder, ForeignListenerIsRefusedBeforeAnyByte) {
  // Opening a listener under another account means changing user, which takes root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  ForwarderFixture f;
  const std::uint16_t port = testkit::free_port();
  testkit::ForeignListener listener(testkit::kNobody, port);
  // Without this check a listener that failed to start would also report zero bytes, and the test
  // would prove nothing.
  ASSERT_TRUE(listener.listening());

  const auto sent = DaemonKeyForwarder("http://127.0.0.1:" + std::to_string(port)).forward(kForwardedKey);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().code, ipc::IpcErrorCode::Internal);
  // The message names the port and the uid of the holder, so the user can see why the daemon is
  // unreachable.
  EXPECT_EQ(sent.error().message, "daemon connect failed: refusing to contact 127.0.0.1:" + std::to_string(port) +
                                      ": it is held by another account (uid 65534), so the daemon cannot start "
                                      "there");
  // The owner of the port is checked before anything is written, so neither the token nor the key
  // reaches the other account.
  EXPECT_EQ(listener.bytes_received(), 0);
}

}  // namespace
}  // namespace vorn::desktop::auth
