// The client against a scripted server: what it sends, and how it reads
// every kind of reply.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "desktop/client/ipc_client.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/wait_limit.hpp"
#include "tests/kit/not_a_file.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::client {
namespace {

using namespace std::chrono_literals;
using testkit::FakeReply;

const std::string kToken(64, 'a');

// The scratch home supplies the token file and the fake server takes the daemon's place. The token
// is written with a line feed after it, so comparing a header with the bare kToken also shows that
// the line feed is trimmed.
class RequestRoad : public ::testing::Test {
 protected:
  RequestRoad() { write_token(kToken + "\n"); }

  void write_token(std::string_view text) { testkit::write_file(home.vorn() / "socket-token", text); }
  // The first limit is for short calls, the second, twice as long, for wiring calls such as
  // connect_batch. The default gives 10 s and 20 s; a limit of 300 ms gives 300 ms and 600 ms.
  IpcClient client(std::string base_suffix = "", std::chrono::milliseconds limit = 10s) {
    return IpcClient({server.base_url() + base_suffix, limit, 2 * limit});
  }
  // Needs at least one request to have reached the server, since back() on an empty list is
  // undefined.
  testkit::FakeRequest last() { return server.requests().back(); }
  std::string request_line(const testkit::FakeRequest& r) { return r.method + " " + r.target; }

  testkit::ScratchHome home;
  testkit::FakeUpstream server;
};

TEST_F(RequestRoad, SendsEachOperationAsItsRoute) {
  // An error reply suits every operation whatever record it would decode, so one reply serves the
  // whole table. The results are discarded; what counts here is the request.
  server.reply_always(FakeReply::json(500, "{}"));
  const IpcClient c = client();
  struct Row {
    const char* name;
    std::function<void()> call;
    std::string line;
    std::string body;
  };
  // Ids are escaped into a single path segment: in "a/b?c#d%e f..g" the slash, question mark,
  // hash, percent sign and space are encoded, and the two dots become %2E%2E, so an id cannot act
  // as a parent-folder step. The largest 64-bit limit must arrive digit for digit, and the
  // repeated "codex" in the batch must not be merged.
  const Row rows[] = {
      {"list tools", [&] { (void)c.list_tools(); }, "GET /api/tools", ""},
      {"detect", [&] { (void)c.detect_tools(); }, "POST /api/tools/detect", ""},
      {"connect", [&] { (void)c.connect_tool("claude-code"); }, "POST /api/tools/claude-code/connect", ""},
      {"disconnect escaped", [&] { (void)c.disconnect_tool("a/b?c#d%e f..g"); },
       "POST /api/tools/a%2Fb%3Fc%23d%25e%20f%2E%2Eg/disconnect", ""},
      {"batch", [&] { (void)c.connect_batch({"codex", "cursor", "codex"}); }, "POST /api/tools/connect-batch",
       R"({"tool_ids":["codex","cursor","codex"]})"},
      {"empty batch", [&] { (void)c.connect_batch({}); }, "POST /api/tools/connect-batch", R"({"tool_ids":[]})"},
      {"reset", [&] { (void)c.reset_all(); }, "POST /api/tools/reset", ""},
      {"set key keeps spaces", [&] { (void)c.set_api_key(" vk-x "); }, "POST /api/key", R"({"api_key":" vk-x "})"},
      {"key status", [&] { (void)c.key_status(); }, "GET /api/key", ""},
      {"clear key", [&] { (void)c.clear_api_key(); }, "DELETE /api/key", ""},
      {"status", [&] { (void)c.status(); }, "GET /api/status", ""},
      {"menu", [&] { (void)c.menu(); }, "GET /api/menu", ""},
      {"start", [&] { (void)c.start_proxy(); }, "POST /api/proxy/start", ""},
      {"stop", [&] { (void)c.stop_proxy(); }, "POST /api/proxy/stop", ""},
      {"pause", [&] { (void)c.pause_proxy(); }, "POST /api/proxy/pause", ""},
      {"resume", [&] { (void)c.resume_proxy(); }, "POST /api/proxy/resume", ""},
      {"tail 0", [&] { (void)c.tail_logs(0); }, "GET /api/logs/tail?lines=0", ""},
      {"tail max", [&] { (void)c.tail_logs(UINT32_MAX); }, "GET /api/logs/tail?lines=4294967295", ""},
      {"metrics", [&] { (void)c.metrics(); }, "GET /api/metrics", ""},
      {"activity max", [&] { (void)c.list_activity(UINT64_MAX); }, "GET /api/activity?limit=18446744073709551615",
       ""},
      {"activity 0", [&] { (void)c.list_activity(0); }, "GET /api/activity?limit=0", ""},
      {"detail", [&] { (void)c.activity_detail("01J"); }, "GET /api/activity/01J", ""},
      {"spend", [&] { (void)c.spend(); }, "GET /api/spend", ""},
      {"diagnostics", [&] { (void)c.diagnostics(false); }, "GET /api/diagnostics", ""},
      {"diagnostics test", [&] { (void)c.diagnostics(true); }, "POST /api/diagnostics/test", ""},
      {"preview", [&] { (void)c.routing_preview({"hi", std::nullopt, std::nullopt}); }, "POST /api/routing-preview",
       R"({"prompt":"hi","system_prompt":null,"tier_hint":null})"},
      {"unread", [&] { (void)c.list_notifications(true); }, "GET /api/notifications?unread=true", ""},
      {"all", [&] { (void)c.list_notifications(false); }, "GET /api/notifications?unread=false", ""},
      {"ack", [&] { (void)c.ack_notification("n 1"); }, "POST /api/notifications/n%201/ack", ""},
      {"ack all", [&] { (void)c.ack_all_notifications(); }, "POST /api/notifications/ack-all", ""},
      {"tiers", [&] { (void)c.list_tiers(); }, "GET /api/tiers", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.call();
    const testkit::FakeRequest got = last();
    EXPECT_EQ(request_line(got), row.line);
    EXPECT_EQ(got.body, row.body);
    // A content type goes out only with a body. A POST without one, such as the proxy operations,
    // carries no such header.
    EXPECT_EQ(got.header("content-type"), row.body.empty() ? std::nullopt : std::optional<std::string>("application/json"));
    EXPECT_EQ(got.header("authorization"), "Bearer " + kToken);
  }
}

// Operation paths begin with their own slash, so a base ending in "//" would otherwise ask for
// "///api/proxy/start" instead of "/api/proxy/start".
TEST_F(RequestRoad, TrailingSlashesOfTheBaseAreDropped) {
  server.reply_always(FakeReply::json(200, R"("running")"));
  for (const char* suffix : {"", "/", "//"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(client(suffix).start_proxy(), ipc::ProxyState::Running);
    EXPECT_EQ(last().target, "/api/proxy/start");
  }
}

// Surrounding whitespace is trimmed from the token. A blank, missing or non-UTF-8 file does not
// stop the call: it goes out with no authorization header, and judging that is left to the daemon.
TEST_F(RequestRoad, TokenFileIsReadForEveryCall) {
  server.reply_always(FakeReply::json(200, R"({"configured":false,"key_tail":null})"));
  const IpcClient c = client();
  struct Row {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> header;
  };
  const Row rows[] = {
      {"line feed", kToken + "\n", "Bearer " + kToken},
      {"spaces", "  " + kToken + " \t", "Bearer " + kToken},
      {"blank", " \n", std::nullopt},
      {"missing", std::nullopt, std::nullopt},
      {"not UTF-8", "\xff" + kToken, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The previous row's file has to go first, or the "missing" row would read the token left by
    // the row before it.
    std::filesystem::remove(home.vorn() / "socket-token");
    if (row.file) write_token(*row.file);
    ASSERT_TRUE(c.key_status());
    EXPECT_EQ(last().header("authorization"), row.header);
  }

  // A control character inside the token, unlike the unusable files above, fails the call before
  // anything is sent. The literal is in two parts because a hex escape takes in all hex digits
  // that follow: in one piece, "cd" would become part of the escape.
  write_token("ab\x01" "cd");
  const std::size_t before = server.request_count();
  const auto refused = c.key_status();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ipc::IpcErrorCode::Internal);
  // An unchanged count proves that the refusal came from the client, with no request made.
  EXPECT_EQ(server.request_count(), before);
}

// Whatever stands at the token's path, the call must return and succeed without an authorization
// header, just as with a missing file. The same client then has to pick up a real token on its
// next call.
TEST_F(RequestRoad, ATokenPathHoldingNoPlainFileIsSkippedUntilTheTokenIsBack) {
  server.reply_always(FakeReply::json(200, R"({"configured":false,"key_tail":null})"));
  const IpcClient c = client();
  const auto token = home.vorn() / "socket-token";
  for (const auto& row : testkit::kNotAFileRows) {
    SCOPED_TRACE(row.name);
    testkit::place_not_a_file(token, row.kind, kToken);
    bool answered = false;
    // The outcome leaves the callback through answered, so "the call came back" and "the call
    // succeeded" are checked separately.
    EXPECT_TRUE(testkit::returns([&] { answered = c.key_status().has_value(); }, token));
    EXPECT_TRUE(answered);
    EXPECT_EQ(last().header("authorization"), std::nullopt);
    // The daemon writes a new token: the next call carries it.
    std::filesystem::remove_all(token);
    write_token(kToken);
    ASSERT_TRUE(c.key_status());
    EXPECT_EQ(last().header("authorization"), "Bearer " + kToken);
  }
}

TEST_F(RequestRoad, ErrorRepliesKeepTheDaemonsErrorOrNameTheStatus) {
  struct Row {
    const char* name;
    FakeReply reply;
    ipc::IpcError expected;
  };
  using ipc::IpcErrorCode;
  // The daemon's own error is kept only if the body is a record with a known code; member order
  // and extra members do not matter. Otherwise the code is Internal and the message names the
  // status: "nope" is well formed but unknown, so it reads as "HTTP 409 Conflict". A status with
  // no standard phrase, such as 599, gets a placeholder instead.
  const Row rows[] = {
      {"404 plain", FakeReply::text(404, "not found"), {IpcErrorCode::Internal, "daemon returned HTTP 404 Not Found"}},
      {"401 record", FakeReply::json(401, R"({"code":"unauthorized","message":"m"})"), {IpcErrorCode::Unauthorized, "m"}},
      {"401 plain", FakeReply::text(401, "no"), {IpcErrorCode::Internal, "daemon returned HTTP 401 Unauthorized"}},
      {"unknown code", FakeReply::json(409, R"({"code":"nope","message":"m"})"),
       {IpcErrorCode::Internal, "daemon returned HTTP 409 Conflict"}},
      {"extra members", FakeReply::json(400, R"({"x":1,"message":"bad","code":"bad_request"})"),
       {IpcErrorCode::BadRequest, "bad"}},
      {"status unknown", FakeReply::text(599, ""), {IpcErrorCode::Internal, "daemon returned HTTP 599 <unknown status code>"}},
  };
  const IpcClient c = client();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.reply_always(row.reply);
    const auto got = c.metrics();
    ASSERT_FALSE(got);
    // The whole error is compared, so a right code with a wrong message fails too.
    EXPECT_EQ(got.error(), row.expected);
  }
}

// A 200 status is not enough for success: a body that does not decode becomes an Internal error
// instead of a record with default values.
TEST_F(RequestRoad, SuccessBodiesMustHoldExactlyTheRecord) {
  const IpcClient c = client();
  struct Row {
    const char* name;
    std::string body;
    bool reads;
  };
  // Whitespace after the record is accepted but a second value is not, even where the first one is
  // complete. The string "3" is not converted to the number 3.
  const Row rows[] = {
      {"record", R"({"acknowledged":3})", true},
      {"trailing line feed", "{\"acknowledged\":3}\n", true},
      {"empty", "", false},
      {"wrong shape", R"({"acknowledged":"3"})", false},
      {"trailing value", R"({"acknowledged":3} {})", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.reply_always(FakeReply::json(200, row.body));
    const auto got = c.ack_all_notifications();
    EXPECT_EQ(got.has_value(), row.reads);
    if (got) {
      EXPECT_EQ(got->acknowledged, 3u);
    } else {
      EXPECT_EQ(got.error().code, ipc::IpcErrorCode::Internal);
    }
  }
}

TEST_F(RequestRoad, TransportFailuresNameTheUrl) {
  // Nothing is expected to listen on this port, so the connection is refused at once.
  const std::uint16_t closed = testkit::free_port();
  const IpcClient refused({"http://127.0.0.1:" + std::to_string(closed), 10s, 10s});
  const auto start = std::chrono::steady_clock::now();
  const auto got = refused.status();
  // Well short of the 10 s limit: a refusal is not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, ipc::IpcErrorCode::Internal);
  EXPECT_NE(got.error().message.find("http://127.0.0.1:" + std::to_string(closed) + "/api/status"), std::string::npos);
  // The message goes on to logs and pages, so it may name the address but must not carry the
  // token.
  EXPECT_EQ(got.error().message.find(kToken), std::string::npos);

  // The connection is reset after half a JSON object. Chunked framing announces no total length,
  // so the missing end has to be noticed from the broken stream.
  FakeReply reset = FakeReply::json(200, R"({"acknowledged":)");
  reset.framing = FakeReply::Framing::Chunked;
  reset.reset_after_body = true;
  server.reply_always(reset);
  EXPECT_FALSE(client().ack_all_notifications());

  // The head and the first half of the body come at once, the rest after 5 s. With a limit of 300
  // ms the call must fail in the middle of the body, so the limit covers reading the body and not
  // just waiting for the head.
  FakeReply stalled = FakeReply::json(200, "");
  stalled.framing = FakeReply::Framing::Chunked;
  stalled.body = {{0ms, R"({"acknowledged":)", {}}, {5s, "3}", {}}};
  server.reply_always(stalled);
  const auto slow = client("", 300ms).ack_all_notifications();
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().code, ipc::IpcErrorCode::Internal);
}

TEST_F(RequestRoad, RepliesOverSixteenMebibytesAreCut) {
  // A valid JSON array just over the cap: without it the whole of it would
  // be read and decoded.
  std::string over = "[" + std::string(16 * 1024 * 1024, ' ') + "]";
  // A sanitizer build on a busy machine can take longer than a short call's
  // 10 s to move 16 MiB; the cap, not the clock, is what is tried here.
  const auto patient = [&] { return client("", testkit::kWaitLimit); };
  // With a content length the size is announced in advance; with chunks it becomes known only by
  // counting what arrives. The cap has to hold on both ways. The body is 16 MiB of spaces plus two
  // brackets, so two bytes too many.
  for (const auto framing : {FakeReply::Framing::ContentLength, FakeReply::Framing::Chunked}) {
    SCOPED_TRACE(static_cast<int>(framing));
    FakeReply big = FakeReply::json(200, over);
    big.framing = framing;
    server.reply_always(big);
    const auto got = patient().list_tools();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, ipc::IpcErrorCode::Internal);
    EXPECT_NE(got.error().message.find("body exceeds 16 MiB"), std::string::npos) << got.error().message;
  }
  // Two brackets and 16 MiB less two spaces make 16777216 bytes, exactly the cap, which is still
  // accepted. It decodes as an empty list.
  server.reply_always(FakeReply::json(200, "[" + std::string(16 * 1024 * 1024 - 2, ' ') + "]"));
  EXPECT_TRUE(patient().list_tools());
}

// The server withholds every reply until release_held, so the client's own limits decide how long
// each call lasts. One short call and four wiring calls run side by side.
TEST_F(RequestRoad, ShortCallsGiveUpAtTenSecondsWhileWiringCallsWait) {
  FakeReply held = FakeReply::json(200, "");
  held.hold_head = true;
  // Each operation gets a body that decodes as its own record, because after the release the long
  // calls must succeed and not merely return. The last branch serves pause and reset; the metrics
  // call also lands there, but has given up before its reply is released.
  server.set_handler([&](const testkit::FakeRequest& request) {
    FakeReply reply = held;
    if (request.target == "/api/proxy/resume") {
      reply.body[0].bytes = R"({"connected":[],"failed":[]})";
    } else if (request.target == "/api/tools/connect-batch") {
      reply.body[0].bytes = R"({"installed":[],"failed":null,"rolled_back":[],"preflight_path":"/p"})";
    } else {
      reply.body[0].bytes = R"({"disconnected":[],"failed":[]})";
    }
    return reply;
  });
  const IpcClient c = client();
  const auto start = std::chrono::steady_clock::now();
  // The time is taken inside the task, so a delay before get() is called does not count. The async
  // policy matters here and below: a deferred task would not start until get().
  auto short_call = std::async(std::launch::async, [&] {
    auto got = c.metrics();
    return std::make_pair(got.has_value(), std::chrono::steady_clock::now() - start);
  });
  std::vector<std::future<bool>> long_calls;
  long_calls.push_back(std::async(std::launch::async, [&] { return c.pause_proxy().has_value(); }));
  long_calls.push_back(std::async(std::launch::async, [&] { return c.resume_proxy().has_value(); }));
  long_calls.push_back(std::async(std::launch::async, [&] { return c.connect_batch({"codex"}).has_value(); }));
  long_calls.push_back(std::async(std::launch::async, [&] { return c.reset_all().has_value(); }));

  const auto [short_ok, short_took] = short_call.get();
  EXPECT_FALSE(short_ok);
  // Half a second of slack below the 10 s limit; a call that failed early for another reason would
  // fall short of it.
  EXPECT_GE(short_took, 9500ms);
  // Eleven seconds is past the short limit of 10 s but well before the 20 s that client() gives
  // wiring calls. A timeout from wait_for(0s) therefore means that the call is still waiting, as
  // it should be.
  std::this_thread::sleep_until(start + 11s);
  for (auto& call : long_calls) EXPECT_EQ(call.wait_for(0s), std::future_status::timeout);
  // Released only after the check above, or the long calls could finish before they were seen
  // waiting.
  server.release_held();
  for (auto& call : long_calls) EXPECT_TRUE(call.get());
}

TEST_F(RequestRoad, ProxyVariablesAreIgnored) {
  // The proxy is a working server that counts requests, so a call sent through it would show up in
  // its count instead of just failing.
  testkit::FakeUpstream proxy;
  testkit::ScopedEnv lower("http_proxy", proxy.base_url());
  testkit::ScopedEnv upper("HTTP_PROXY", proxy.base_url());
  testkit::ScopedEnv all("ALL_PROXY", proxy.base_url());
  // An exemption for local addresses inherited from the machine's NO_PROXY would let the test pass
  // without the client ignoring the proxy variables.
  testkit::ScopedEnv none("NO_PROXY", std::nullopt);
  server.reply_always(FakeReply::json(200, R"({"acknowledged":0})"));
  EXPECT_TRUE(client().ack_all_notifications());
  EXPECT_EQ(proxy.request_count(), 0u);
  EXPECT_EQ(server.request_count(), 1u);
}

// The threads share one const client with no lock around it, so its calls must not disturb each
// other. Threads count successes in an atomic, and the total is checked after the joins: 8 threads
// with 50 calls each make 400.
TEST_F(RequestRoad, EightThreadsShareOneClient) {
  server.reply_always(FakeReply::json(200, R"({"acknowledged":7})"));
  const IpcClient c = client();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (auto got = c.ack_all_notifications(); got && got->acknowledged == 7) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 400);
}

}  // namespace
}  // namespace vorn::desktop::client
