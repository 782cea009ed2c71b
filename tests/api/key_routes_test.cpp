/*
 * Tests the /api/key routes over HTTP: setting, reading and clearing the key, refusing bad input,
 * the limit on body size and what gets logged. The answers show no more than the end of a key, so
 * held_key() looks into the server's shared configuration to see what was really stored. Refusals
 * are checked both ways, by the answer and by the key still held.
 */
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "core/log.hpp"
#include "daemon/api/log_target.hpp"
#include "tests/api/api_fixture.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using http::verb;

// 3 + 17 + 4 characters. The ending differs from the run of A's, so a tail cut at the wrong place
// shows.
const std::string kKey = "vk-" + std::string(17, 'A') + "wxyz";  // 24 characters

std::string set_key_body(const std::string& key) { return R"({"api_key":")" + key + R"("})"; }

std::string held_key(const ApiServer& server) { return server.state.proxy_config->get().api_key; }

TEST(KeyRoutes, SetGetClear) {
  ApiServer server;
  server.start();
  EXPECT_EQ(call(server.port(), {verb::get, "/api/key"}).body, R"({"configured":false,"key_tail":null})");

  const Reply set = call(server.port(), {verb::post, "/api/key", kIpcToken, {kJson}, set_key_body(kKey)});
  EXPECT_EQ(set.status, 200u);
  EXPECT_EQ(set.body, R"({"configured":true,"key_tail":"wxyz"})");
  EXPECT_EQ(held_key(server), kKey);
  EXPECT_EQ(call(server.port(), {verb::get, "/api/key"}).body, R"({"configured":true,"key_tail":"wxyz"})");
  EXPECT_NE(call(server.port(), {verb::get, "/api/status"}).body.find(R"("api_key_configured":true)"),
            std::string::npos);

  // The second round finds no key to clear and must still answer 200 with the same body.
  for (int i = 0; i < 2; ++i) {
    const Reply cleared = call(server.port(), {verb::delete_, "/api/key"});
    EXPECT_EQ(cleared.status, 200u);
    EXPECT_EQ(cleared.body, R"({"configured":false,"key_tail":null})");
  }
  EXPECT_EQ(held_key(server), "");
  EXPECT_NE(call(server.port(), {verb::get, "/api/status"}).body.find(R"("api_key_configured":false)"),
            std::string::npos);
}

TEST(KeyRoutes, ShortKeyTailIsTheWholeKey) {
  // A key given to the constructor doesn't pass the checks of the POST route, so it can be shorter
  // than the four characters the tail normally shows.
  ApiServer server("abc");
  server.start();
  EXPECT_EQ(call(server.port(), {verb::get, "/api/key"}).body, R"({"configured":true,"key_tail":"abc"})");
}

TEST(KeyRoutes, RefusalsLeaveTheOldKey) {
  ApiServer server(kKey);
  server.start();
  const std::string bad_body = "bad_request";
  struct Row {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string code;
    std::string message;
  };
  const std::string invalid = "api key must start with 'vk-' and be at least 20 characters";
  const std::string prefix = "invalid request body: ";
  // The order of the checks shows here: an empty body without a content type is refused for the
  // type, and with the type for its syntax. Among the keys, 3 + 16 characters make 19, one too
  // few. The next two are long enough at 21 but end in a space or a newline; "\\n" is sent as a
  // JSON escape and becomes a newline only when decoded. The capital VK- fails on the prefix
  // alone.
  const Row rows[] = {
      {{}, set_key_body(kKey), bad_body, prefix + "Expected request with `Content-Type: application/json`"},
      {{{"Content-Type", "text/plain"}}, set_key_body(kKey), bad_body,
       prefix + "Expected request with `Content-Type: application/json`"},
      {{}, "", bad_body, prefix + "Expected request with `Content-Type: application/json`"},
      {{kJson}, "", bad_body, prefix + "Failed to parse the request body as JSON"},
      {{kJson}, R"({"api_key":)", bad_body, prefix + "Failed to parse the request body as JSON"},
      {{kJson}, "{}", bad_body, prefix + "Failed to deserialize the JSON body into the target type"},
      {{kJson}, R"({"api_key":12345678901234567890})", bad_body,
       prefix + "Failed to deserialize the JSON body into the target type"},
      {{kJson}, set_key_body("vk-" + std::string(16, 'a')), "invalid_api_key", invalid},
      {{kJson}, set_key_body("vk-" + std::string(17, 'a') + " "), "invalid_api_key", invalid},
      {{kJson}, set_key_body("vk-" + std::string(17, 'a') + "\\n"), "invalid_api_key", invalid},
      {{kJson}, set_key_body("VK-" + std::string(17, 'a')), "invalid_api_key", invalid},
  };
  EXPECT_EQ(invalid.size(), 59u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    const Reply reply = call(server.port(), {verb::post, "/api/key", kIpcToken, row.headers, row.body});
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.content_type, "application/json");
    EXPECT_EQ(reply.body, R"({"code":")" + row.code + R"(","message":")" + row.message + R"("})");
    EXPECT_EQ(held_key(server), kKey);
  }

  // Exactly 20 characters, the shortest key allowed. The same request shows that a charset
  // parameter and an unknown member do no harm.
  const std::string twenty = "vk-" + std::string(17, '_');
  const Reply accepted = call(server.port(),
                              {verb::post, "/api/key", kIpcToken, {{"Content-Type", "application/json; charset=utf-8"}},
                               R"({"api_key":")" + twenty + R"(","other":[1]})"});
  EXPECT_EQ(accepted.status, 200u);
  EXPECT_EQ(held_key(server), twenty);
}

TEST(KeyRoutes, BodyOfTwoMebibytesIsReadOneByteMoreIsRefusedAndTheConnectionEndsInOrder) {
  ApiServer server;
  server.start();
  const std::string head_prefix =
      "POST /api/key HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kIpcToken +
      "\r\nContent-Type: application/json\r\n";
  // Pads the JSON to exactly size bytes; the 2 leaves room for the closing quote and brace. size
  // must be at least the length of the opening part plus 2, or the unsigned subtraction wraps
  // around to a huge number.
  const auto body_of_size = [](std::size_t size) {
    std::string body = R"({"api_key":")" + kKey + R"(","pad":")";
    body.append(size - body.size() - 2, 'x');
    return body + "\"}";
  };

  // 2 * 1024 * 1024 = 2097152 bytes, the largest body that is still read.
  const std::string exact = body_of_size(2097152);
  ASSERT_EQ(exact.size(), 2097152u);
  // This request asks for the connection to be closed. The oversized ones below don't, so there
  // the close is the server's own decision.
  const LargeReply read = call_streaming_body(
      server.port(), head_prefix + "Content-Length: 2097152\r\nConnection: close\r\n\r\n", exact);
  EXPECT_EQ(read.reply.status, 200u);
  EXPECT_EQ(held_key(server), kKey);

  // Removes the key the accepted body has just set, so that the empty key at the end proves both
  // oversized bodies stored nothing.
  server.state.proxy_config->write([](ProxyConfig& config) { config.api_key.clear(); });
  const std::string refusal =
      R"({"code":"bad_request","message":"invalid request body: Failed to buffer the request body"})";
  const LargeReply over = call_streaming_body(
      server.port(), head_prefix + "Content-Length: 2097153\r\n\r\n", body_of_size(2097153));
  EXPECT_EQ(over.reply.status, 400u);
  EXPECT_EQ(over.reply.body, refusal);
  EXPECT_FALSE(over.reply.keep_alive);
  // Closing a TCP socket with unread data can reset the connection and cost the client the answer.
  // So the test wants an orderly end and the whole body sent, not just the right status.
  EXPECT_TRUE(over.closed_cleanly);
  EXPECT_TRUE(over.body_sent_whole);

  // Chunked, so the size shows only while reading.
  const std::string big = body_of_size(2097153);
  std::string chunked;
  // 2097153 bytes give 32 chunks of 65536 and a last one of a single byte. Each chunk starts with
  // its size in hex, 10000 for the full ones.
  for (std::size_t at = 0; at < big.size(); at += 65536) {
    const std::string piece = big.substr(at, 65536);
    chunked += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
  }
  // A chunk of size zero marks the end of the body.
  chunked += "0\r\n\r\n";
  const LargeReply over_chunked =
      call_streaming_body(server.port(), head_prefix + "Transfer-Encoding: chunked\r\n\r\n", chunked);
  EXPECT_EQ(over_chunked.reply.status, 400u);
  EXPECT_EQ(over_chunked.reply.body, refusal);
  EXPECT_TRUE(over_chunked.closed_cleanly);
  EXPECT_TRUE(over_chunked.body_sent_whole);
  EXPECT_EQ(held_key(server), "");
}

TEST(KeyRoutes, KeyNeverReachesTheLog) {
  ApiServer server;
  server.start();
  std::ostringstream captured;
  // spdlog::get() returns null for a name that isn't registered, so the logger is used once before
  // it is looked up.
  log::info(kApiLogTarget, "warming the logger up");
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  auto logger = spdlog::get(kApiLogTarget);
  ASSERT_NE(logger, nullptr);
  // The sink writes into a local stream by reference, so it has to come off again before this test
  // returns. pop_back() below removes the newest sink, which is this one as long as no other is
  // added in between.
  logger->sinks().push_back(sink);

  call(server.port(), {verb::post, "/api/key", kIpcToken, {kJson}, set_key_body(kKey)});
  call(server.port(), {verb::post, "/api/key", kIpcToken, {kJson}, set_key_body(kKey + "!")});
  call(server.port(), {verb::delete_, "/api/key"});
  logger->sinks().pop_back();

  const std::string text = captured.str();
  // Finding both messages proves that the capture worked; without them, the missing key below
  // would mean nothing.
  EXPECT_NE(text.find("api key updated via /api/key"), std::string::npos) << text;
  EXPECT_NE(text.find("api key cleared via DELETE /api/key"), std::string::npos) << text;
  // Looks for the first ten characters only, so a shortened key is caught as well as a whole one.
  EXPECT_EQ(text.find(kKey.substr(0, 10)), std::string::npos) << text;
}

}  // namespace
}  // namespace vorn::daemon::api
