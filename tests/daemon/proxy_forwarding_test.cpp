#include "tests/daemon/proxy_fixture.hpp"

#include <atomic>
#include <future>
#include <map>

#include <fmt/format.h>

#include "core/json_reader.hpp"
#include "daemon/proxy/forwarding_rules.hpp"
#include "daemon/proxy/proxy_handler.hpp"

namespace vorn::daemon::proxy_test {
namespace {

struct Outcome {
  std::string name;
  std::function<void(DataPlane&)> arrange;  // before the request
  std::string body = R"({"model":"gpt-x"})";
  unsigned status;
  std::string message;  // of the error body; empty for an upstream answer
  std::uint64_t total, ok, err;
  std::size_t entries;
  PlaneOptions options = {};
  bool tool_aborts = false;
};

FakeReply answer(unsigned status) {
  return FakeReply::json(status, "the upstream's body").header("x-vorn-tier-used", "vorn-fast");
}

// Run with the direct path of the upstream client on and off: both give
// the same outcomes and error texts.
class ProxyForwardingPaths : public ::testing::TestWithParam<bool> {
 protected:
  PlaneOptions on_this_path(PlaneOptions options) const {
    options.client.direct_path = GetParam();
    return options;
  }
};

TEST_P(ProxyForwardingPaths, OneRowPerOutcome) {
  const std::string limit_body(kRequestBodyLimit, 'a');
  std::vector<std::shared_ptr<ConcurrencyLimit::Permit>> hoarded;
  // The data plane's own errors make entries as the upstream's answers do.
  const std::vector<Outcome> rows = {
      {"stopped", [](DataPlane& p) { p.state().proxy_state->set(ProxyState::Stopped); }, "{}", 503,
       "proxy is stopped; POST /api/proxy/start to resume", 0, 0, 0, 1},
      {"capacity",
       [&](DataPlane& p) {
         while (auto permit = p.plane().limit->try_acquire()) {
           hoarded.push_back(std::make_shared<ConcurrencyLimit::Permit>(std::move(*permit)));
         }
       },
       "{}", 503, "proxy at capacity (32 concurrent); retry shortly", 0, 0, 0, 1,
       PlaneOptions{.limits = {.line = {.length = 0}}}},
      {"bad key bytes", {}, "{}", 500, "invalid api key bytes", 0, 0, 0, 1, PlaneOptions{.api_key = "vk-a\nb"}},
      {"body of exactly 16 MiB", [](DataPlane& p) { p.upstream().reply_always(answer(200)); }, limit_body, 200,
       "", 1, 1, 0, 1},
      {"body of 16 MiB and one byte", {}, limit_body + "a", 413, "read body: length limit exceeded", 1, 0, 1, 1},
      {"upstream refused", {}, "{}", 502, "send to http://127.0.0.1:1/v1/chat/completions: ", 1, 0, 1, 1,
       PlaneOptions{.client = {.connect_timeout = 2000ms}}},
      {"no answer in time",
       [](DataPlane& p) {
         FakeReply held = answer(200);
         held.hold_head = true;
         p.upstream().reply_always(held);
       },
       "{}", 502, "send to ", 1, 0, 1, 1, PlaneOptions{.client = {.read_timeout = 300ms}}},
      {"2xx", [](DataPlane& p) { p.upstream().reply_always(answer(200)); }, "{}", 200, "", 1, 1, 0, 1},
      {"429", [](DataPlane& p) { p.upstream().reply_always(answer(429)); }, "{}", 429,
       "", 1, 0, 1, 1},
      {"500", [](DataPlane& p) { p.upstream().reply_always(answer(500)); }, "{}", 500, "", 1,
       0, 1, 1},
      {"tool aborts before the head",
       [](DataPlane& p) {
         FakeReply held = answer(200);
         held.hold_head = true;
         p.upstream().reply_always(held);
       },
       "{}", 0, "", 0, 0, 0, 0, {}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    hoarded.clear();
    DataPlane plane(on_this_path(row.options));
    if (row.name == "upstream refused") {
      plane.state().proxy_config->write([](ProxyConfig& c) { c.upstream_base = "http://127.0.0.1:1"; });
    }
    if (row.arrange) row.arrange(plane);
    ToolClient tool(plane.port());
    const Request req = make_request(http::verb::post, "/v1/chat/completions", row.body);
    std::string told;
    if (row.tool_aborts) {
      tool.send(req);
      ASSERT_TRUE(plane.upstream().wait_until([](const FakeUpstream& u) { return u.held() == 1; }));
      tool.close();
      // The upstream transfer stops with the tool.
      EXPECT_TRUE(plane.upstream().wait_until([](const FakeUpstream& u) { return u.abandoned() == 1; }));
    } else {
      // A refused body may not be read whole, so it is written meanwhile.
      auto sent = std::async(std::launch::async, [&] { tool.send_ignoring_errors(req); });
      const Answer got = tool.read();
      sent.wait();
      EXPECT_EQ(got.result_int(), row.status);
      if (row.message.empty()) {
        EXPECT_EQ(got.body(), plane.upstream().requests().empty() ? "" : "the upstream's body");
        EXPECT_EQ(got["x-vorn-tier-used"], "vorn-fast");
      } else if (row.name == "upstream refused") {
        EXPECT_TRUE(error_message(got).starts_with(row.message)) << error_message(got);
      } else if (row.name == "no answer in time") {
        EXPECT_EQ(error_message(got), "send to " + plane.upstream().base_url() +
                                          "/v1/chat/completions: no answer from the upstream for 300 ms");
      } else {
        EXPECT_EQ(error_message(got), row.message);
      }
      told = error_message(got);
    }
    hoarded.clear();
    EXPECT_TRUE(plane.settles_with(row.entries)) << "in flight " << plane.counters().in_flight.load() << ", permits "
                                                 << plane.plane().limit->available() << ", entries "
                                                 << plane.activity().size();
    EXPECT_EQ(plane.counters().requests_total.load(), row.total);
    EXPECT_EQ(plane.counters().requests_ok.load(), row.ok);
    EXPECT_EQ(plane.counters().requests_err.load(), row.err);
    const bool read_body = row.status != 503 && row.status != 0 && row.message != "invalid api key bytes";
    const bool whole_body = read_body && row.message != "read body: length limit exceeded";
    EXPECT_EQ(plane.counters().bytes_in.load(), whole_body || row.tool_aborts ? row.body.size() : 0u);
    if (row.entries == 1 && plane.activity().size() == 1) {
      const ActivityRecord entry = plane.activity().front();
      EXPECT_EQ(entry.status_code, row.status);
      EXPECT_EQ(entry.tier_used, "vorn-fast");
      // The entry of an error of the data plane's own says what the tool
      // was told, and costs nothing.
      if (!row.message.empty()) {
        EXPECT_EQ(entry.error_message, told);
        EXPECT_EQ(entry.cost_usd, 0.0);
        EXPECT_EQ(entry.model_used, "unknown");
      }
    }
  }
}

TEST(ProxyForwarding, RequestReachesTheUpstreamAsSent) {
  DataPlane plane;
  plane.upstream().reply_always(FakeReply::json(200, "{}"));
  ToolClient tool(plane.port());

  Request req = make_request(http::verb::post, "/v1/messages?beta=true", R"({"model":"claude"})", "localhost:7878");
  req.insert("X-Custom", "one");
  req.insert("x-custom", "two");
  req.set(http::field::authorization, "Bearer hpfg-wbkej");
  req.set("x-api-key", "hpfg-wbkej");
  req.set(http::field::connection, "keep-alive, X-Hop ,x-also");
  req.insert("X-Hop", "for this hop only");
  req.insert("x-also", "this hop too");
  req.set("Trailer", "x-t");
  req.set(http::field::te, "trailers");
  req.set(http::field::content_type, "application/json");
  EXPECT_EQ(tool.exchange(req).result_int(), 200u);
  EXPECT_EQ(tool.exchange(make_request(http::verb::get, "/v1/chat/completions?")).result_int(), 200u);

  const auto received = plane.upstream().requests();
  ASSERT_EQ(received.size(), 2u);
  const FakeRequest& r = received[0];
  EXPECT_EQ(r.target, "/anthropic/v1/messages?beta=true");
  EXPECT_EQ(r.body, R"({"model":"claude"})");
  EXPECT_EQ(r.header_values("x-custom"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(r.header_values("authorization"), std::vector<std::string>{std::string("Bearer ") + kTestKey});
  EXPECT_FALSE(r.header("x-api-key"));  // the tool's placeholder, in Anthropic's header
  EXPECT_EQ(r.header("host"), "127.0.0.1:" + std::to_string(plane.upstream().port()));
  EXPECT_EQ(r.header("trailer"), "x-t");  // only "trailers" is a connection header
  EXPECT_FALSE(r.header("te"));
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_FALSE(r.header("connection"));
  // The headers the tool's Connection header names are for its hop only.
  EXPECT_FALSE(r.header("x-hop"));
  EXPECT_FALSE(r.header("x-also"));
  EXPECT_EQ(received[1].target, "/v1/chat/completions?");
  // An entry is logged once its answer is written, so it may trail the answer.
  ASSERT_TRUE(plane.settles_with(2));
  EXPECT_EQ(plane.activity().back().tier_used, "vorn-fast");
  EXPECT_EQ(plane.activity().front().tier_used, "claude");  // the requested model stands in for the tier
}

// Only the user's key goes upstream: each credential header the tool sends
// (its placeholder key, a cookie) stays here, on the first hop and on the
// one after a redirect.
TEST_P(ProxyForwardingPaths, OnlyTheUsersKeyGoesUpstreamOnEveryHop) {
  DataPlane plane(on_this_path({}));
  plane.upstream().set_handler([](const FakeRequest& r) {
    if (r.target == "/v1/chat/completions") return FakeReply::text(307, "").header("location", "/v1/landed");
    return FakeReply::json(200, "{}");
  });
  Request req = make_request(http::verb::post, "/t/codex/v1/chat/completions", "{}");
  for (const std::string_view name : kCredentialHeaders) req.set(name, "hpfg-wbkej");
  req.set("x-custom", "kept");
  ToolClient tool(plane.port());
  EXPECT_EQ(tool.exchange(req).result_int(), 200u);
  const auto received = plane.upstream().requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].target, "/v1/landed");
  for (const FakeRequest& r : received) {
    SCOPED_TRACE(r.target);
    for (const std::string_view name : kCredentialHeaders) {
      if (name == "authorization") {
        EXPECT_EQ(r.header_values(name), std::vector<std::string>{std::string("Bearer ") + kTestKey});
      } else {
        EXPECT_FALSE(r.header(name)) << name;
      }
    }
    EXPECT_EQ(r.header("x-custom"), "kept");
  }
}

TEST_P(ProxyForwardingPaths, RawBytesInTheTargetGiveReadableErrorBodies) {
  struct RawCase {
    std::string name;
    std::string target;  // raw bytes, as a hostile client sends them
    unsigned status;
    std::string message_start;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<RawCase> cases = {
      {"high bytes in the path", "/\xFF\xFE", 404, "no such route: /" + fffd + fffd},
      {"sequence cut in the path", "/v1/\xE2\x82", 404, "no such route: /v1/" + fffd},
      {"overlong form in the path", "/\xC0\xAF" "x", 404, "no such route: /" + fffd + fffd + "x"},
      {"high byte in the query", "/v1/chat/completions?q=\xFF", 502,
       "send to http://127.0.0.1:1/v1/chat/completions?q=" + fffd},
      {"sequence cut in the query", "/v1/embeddings?q=\xF0\x9F", 502,
       "send to http://127.0.0.1:1/v1/embeddings?q=" + fffd},
  };
  DataPlane plane(on_this_path(PlaneOptions{.client = {.connect_timeout = 2000ms}}));
  plane.state().proxy_config->write([](ProxyConfig& c) { c.upstream_base = "http://127.0.0.1:1"; });
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolClient tool(plane.port());
    tool.send_raw("POST " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}");
    const Answer answer = tool.read();
    EXPECT_EQ(answer.result_int(), c.status);
    EXPECT_TRUE(core::parse_json(answer.body())) << answer.body();
    EXPECT_TRUE(error_message(answer).starts_with(c.message_start)) << error_message(answer);
  }
}

INSTANTIATE_TEST_SUITE_P(ProxyForwarding, ProxyForwardingPaths, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Direct" : "Libcurl"; });

// A body the tool got wrong is its own fault: 4xx, which SDKs do not send
// again, counted as a failed request; nothing reaches the upstream.
TEST(ProxyForwarding, ABadRequestBodyIsTheToolsFault) {
  struct Row {
    std::string name;
    std::string request;
    unsigned status;
    std::string message;
  };
  const std::string head = "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::vector<Row> rows = {
      {"a length over the limit", head + "Content-Length: " + std::to_string(kRequestBodyLimit + 1) + "\r\n\r\n{}",
       413, "read body: length limit exceeded"},
      {"chunks over the limit",
       head + "Transfer-Encoding: chunked\r\n\r\n" + fmt::format("{:x}\r\n", kRequestBodyLimit + 1) +
           std::string(kRequestBodyLimit + 1, 'a') + "\r\n0\r\n\r\n",
       413, "read body: length limit exceeded"},
      {"a bad chunk size", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n", 400,
       "read body: bad chunk"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DataPlane plane;
    ToolClient tool(plane.port());
    auto sent = std::async(std::launch::async, [&] {
      try {
        tool.send_raw(row.request);
      } catch (const std::exception&) {
        // The daemon may close before it has read everything.
      }
    });
    const Answer got = tool.read();
    sent.wait();
    EXPECT_EQ(got.result_int(), row.status);
    EXPECT_EQ(error_message(got), row.message);
    EXPECT_EQ(plane.counters().requests_err.load(), 1u);
    EXPECT_EQ(plane.upstream().request_count(), 0u);
  }
}

TEST(ProxyForwarding, EmptyKeySendsNoAuthorization) {
  DataPlane plane(PlaneOptions{.api_key = ""});
  ToolClient tool(plane.port());
  Request req = make_request(http::verb::post, "/v1/embeddings", "{}");
  req.set(http::field::authorization, "Bearer hpfg-wbkej");
  EXPECT_EQ(tool.exchange(req).result_int(), 200u);
  EXPECT_FALSE(plane.upstream().requests().at(0).header("authorization"));
}

// The answer's headers come back in order, without those of the
// upstream's connection: the fixed hop-by-hop names, and those its
// Connection header names.
TEST_P(ProxyForwardingPaths, AnswerHeadersComeBackInOrder) {
  DataPlane plane(on_this_path({}));
  plane.upstream().reply_always(FakeReply::json(200, "{}")
                                    .header("Set-Cookie", "a=1")
                                    .header("set-cookie", "b=2")
                                    .header("x-vorn-model-used", "m1")
                                    .header("Keep-Alive", "timeout=5")
                                    .header("Proxy-Authenticate", "Basic")
                                    .header("Connection", "X-Hop , keep-alive,x-also")
                                    .header("X-Hop", "1")
                                    .header("x-also", "2")
                                    .header("Connection", "x-third")
                                    .header("X-Third", "3"));
  ToolClient tool(plane.port());
  const Answer got = tool.exchange(make_request(http::verb::post, "/v1/responses", "{}"));
  std::vector<std::string> cookies;
  for (auto it = got.find(http::field::set_cookie); it != got.end() && it->name() == http::field::set_cookie; ++it) {
    cookies.emplace_back(it->value());
  }
  EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(got["x-vorn-model-used"], "m1");
  for (const char* name : {"keep-alive", "proxy-authenticate", "x-hop", "x-also", "x-third"}) {
    EXPECT_EQ(got.find(name), got.end()) << name;
  }
  EXPECT_EQ(got[http::field::content_length], "2");
}

// Sends `count` requests on connections of their own, each in its thread.
std::vector<std::future<Answer>> send_all(DataPlane& plane, int count, const std::string& target) {
  std::vector<std::future<Answer>> answers;
  for (int i = 0; i < count; ++i) {
    answers.push_back(std::async(std::launch::async, [port = plane.port(), target] {
      ToolClient tool(port);
      return tool.exchange(make_request(http::verb::post, target, "{}"));
    }));
  }
  return answers;
}

// Holds the heads of the first `held` answers until the test releases
// them; the later ones come at once.
void hold_first_heads(DataPlane& plane, int held) {
  auto seen = std::make_shared<std::atomic<int>>(0);
  plane.upstream().set_handler([seen, held](const FakeRequest&) {
    FakeReply reply = FakeReply::json(200, R"({"done":true})");
    reply.hold_head = seen->fetch_add(1) < held;
    return reply;
  });
}

// Beyond the 32 requests at the upstream at once, a request waits in line
// and is answered once a slot is free; past the line's length one is
// refused at once.
TEST(ProxyConcurrency, RequestsBeyondTheLimitWaitInLine) {
  DataPlane plane(PlaneOptions{.limits = {.line = {.length = 1, .max_wait = 60s}}});
  hold_first_heads(plane, 32);
  auto answers = send_all(plane, 32, "/v1/chat/completions");
  ASSERT_TRUE(plane.upstream().wait_until([](const FakeUpstream& u) { return u.held() == 32; }));
  EXPECT_EQ(plane.counters().in_flight.load(), 32u);

  auto waiting = send_all(plane, 1, "/v1/chat/completions");
  ASSERT_TRUE(testkit::eventually([&] { return plane.plane().limit->waiting() == 1; }));
  ToolClient late(plane.port());
  const Answer refused = late.exchange(make_request(http::verb::post, "/v1/chat/completions", "{}"));
  EXPECT_EQ(refused.result_int(), 503u);
  EXPECT_EQ(error_message(refused), "proxy at capacity (32 concurrent); retry shortly");

  plane.upstream().release_held();
  answers.push_back(std::move(waiting.front()));
  for (auto& a : answers) {
    const Answer got = a.get();
    EXPECT_EQ(got.result_int(), 200u);
    EXPECT_EQ(got.body(), R"({"done":true})");
  }
  // The refusal is an entry too.
  EXPECT_TRUE(plane.settles_with(34));
  EXPECT_EQ(plane.counters().requests_total.load(), 33u);
}

// A request waits no longer than the line allows; one whose tool goes away
// while it waits, its body still unread, leaves its place and never reaches
// the upstream.
TEST(ProxyConcurrency, AWaitEndsInTimeOrWhenTheToolLeaves) {
  constexpr auto kMaxWait = 1500ms;
  DataPlane plane(PlaneOptions{.limits = {.line = {.length = 8, .max_wait = kMaxWait}}});
  hold_first_heads(plane, 32);
  auto answers = send_all(plane, 32, "/v1/chat/completions");
  ASSERT_TRUE(plane.upstream().wait_until([](const FakeUpstream& u) { return u.held() == 32; }));

  const auto asked = std::chrono::steady_clock::now();
  ToolClient patient(plane.port());
  const Answer refused = patient.exchange(make_request(http::verb::post, "/v1/chat/completions", "{}"));
  EXPECT_EQ(refused.result_int(), 503u);
  EXPECT_EQ(error_message(refused), "proxy at capacity (32 concurrent); retry shortly");
  EXPECT_GE(std::chrono::steady_clock::now() - asked, kMaxWait);

  ToolClient leaving(plane.port());
  leaving.send(make_request(http::verb::post, "/v1/chat/completions", std::string(64 * 1024, 'b')));
  ASSERT_TRUE(testkit::eventually([&] { return plane.plane().limit->waiting() == 1; }));
  leaving.close();
  EXPECT_TRUE(testkit::eventually([&] { return plane.plane().limit->waiting() == 0; }));

  plane.upstream().release_held();
  for (auto& a : answers) EXPECT_EQ(a.get().result_int(), 200u);
  // The request that waited too long is an entry; the one whose tool left
  // is none, as nobody was answered.
  EXPECT_TRUE(plane.settles_with(33));
  EXPECT_EQ(plane.upstream().request_count(), 32u);
  EXPECT_EQ(plane.counters().requests_total.load(), 32u);
}

// A stop of the proxy, or of the daemon, answers the requests waiting for a
// slot at once, while those already sent go on to their answers; none of
// the waiting ones reaches the upstream. After the proxy is started again,
// requests flow.
TEST_P(ProxyForwardingPaths, AStopAnswersTheWaitingLineAtOnce) {
  struct Row {
    std::string name;
    std::function<void(DataPlane&)> stop;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"the proxy stopped", [](DataPlane& p) { p.state().proxy_state->set(ProxyState::Stopped); },
       "proxy is stopped; POST /api/proxy/start to resume"},
      {"the daemon stopping",
       [](DataPlane& p) { p.plane().limit->close(ConcurrencyLimit::Refusal::Closing); }, "Vorn is stopping"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DataPlane plane(on_this_path({}));
    hold_first_heads(plane, 32);
    auto sent = send_all(plane, 32, "/v1/chat/completions");
    ASSERT_TRUE(plane.upstream().wait_until([](const FakeUpstream& u) { return u.held() == 32; }));
    auto waiting = send_all(plane, 5, "/v1/chat/completions");
    ASSERT_TRUE(testkit::eventually([&] { return plane.plane().limit->waiting() == 5; }));

    row.stop(plane);
    for (auto& a : waiting) {
      ASSERT_EQ(a.wait_for(testkit::kWaitLimit), std::future_status::ready);
      const Answer refused = a.get();
      EXPECT_EQ(refused.result_int(), 503u);
      EXPECT_EQ(error_message(refused), row.message);
    }
    EXPECT_EQ(plane.upstream().held(), 32u) << "the line waited for a slot";

    plane.upstream().release_held();
    for (auto& a : sent) EXPECT_EQ(a.get().result_int(), 200u);
    // Each request turned away is an entry that says what it was told.
    ASSERT_TRUE(plane.settles_with(37));
    std::size_t turned_away = 0;
    for (const ActivityRecord& entry : plane.activity()) {
      if (entry.status_code != 503) continue;
      ++turned_away;
      EXPECT_EQ(entry.error_message, row.message);
      EXPECT_EQ(entry.cost_usd, 0.0);
    }
    EXPECT_EQ(turned_away, 5u);
    EXPECT_EQ(plane.upstream().request_count(), 32u);
    if (row.name == "the proxy stopped") {
      plane.state().proxy_state->set(ProxyState::Running);
      EXPECT_EQ(send_all(plane, 1, "/v1/chat/completions").front().get().result_int(), 200u);
    }
  }
}

// A head is answered as soon as it comes, whatever frames the body, and the
// permit goes with it.
TEST(ProxyConcurrency, FortyStreamsAfterTheirHeads) {
  for (const auto framing : {FakeReply::Framing::Chunked, FakeReply::Framing::ContentLength}) {
    SCOPED_TRACE(framing == FakeReply::Framing::Chunked ? "chunked" : "sized");
    DataPlane plane;
    // The heads come at once; the bodies wait for the test.
    FakeReply stream = FakeReply::sse({"first"}, 0ms);
    stream.body.front().hold = true;
    stream.body.push_back({0ms, "data: last\n\n", {}});
    stream.framing = framing;
    plane.upstream().reply_always(stream);
    std::vector<std::unique_ptr<ToolClient>> tools;
    for (int i = 0; i < 40; ++i) {
      tools.push_back(std::make_unique<ToolClient>(plane.port()));
      tools.back()->send(make_request(http::verb::post, "/v1/responses", "{}"));
      EXPECT_EQ(tools.back()->read_head().get().result_int(), 200u);
    }
    // Forty answers stream at once: none holds a permit any more.
    EXPECT_EQ(plane.plane().limit->available(), 32u);
    EXPECT_EQ(plane.counters().in_flight.load(), 0u);
    EXPECT_EQ(plane.upstream().completed(), 0u);
    ASSERT_TRUE(plane.upstream().wait_until([](const FakeUpstream& u) { return u.held() == 40; }));
    plane.upstream().release_held();
    for (auto& tool : tools) {
      beast::error_code ec;
      while (tool->read_some(ec)) {
      }
      EXPECT_FALSE(ec) << ec.message();
      EXPECT_EQ(tool->body_so_far(), "data: first\n\ndata: last\n\n");
    }
    EXPECT_TRUE(plane.settles_with(40));
  }
}

// The data plane does not switch protocols: a 101 is an upstream failure.
TEST_P(ProxyForwardingPaths, ASwitchOfProtocolsIsAnUpstreamError) {
  DataPlane plane(on_this_path({}));
  plane.upstream().reply_always(FakeReply::text(101, "").header("upgrade", "websocket"));
  ToolClient tool(plane.port());
  const Answer got = tool.exchange(make_request(http::verb::post, "/v1/chat/completions", "{}"));
  EXPECT_EQ(got.result_int(), 502u);
  EXPECT_EQ(error_message(got), "send to " + plane.upstream().base_url() + "/v1/chat/completions: " +
                                    std::string(kSwitchedProtocolsError));
  ASSERT_TRUE(plane.settles_with(1));
  EXPECT_EQ(plane.activity().front().error_message, error_message(got));
  EXPECT_EQ(plane.counters().requests_err.load(), 1u);
}

// A burst of parallel requests beyond the concurrent limit, as agents with
// sub-agents make, waits for slots instead of being refused.
TEST_P(ProxyForwardingPaths, TwoHundredStreamsStartedTogetherAllGetTheirAnswers) {
  DataPlane plane(on_this_path({}));
  FakeReply stream = FakeReply::sse({R"({"usage":{"output_tokens":2}})"}, 0ms);
  stream.head_delay = 300ms;
  plane.upstream().reply_always(stream);
  auto answers = send_all(plane, 200, "/v1/chat/completions");
  std::map<unsigned, int> statuses;
  std::vector<std::string> errors;
  for (auto& a : answers) {
    const Answer got = a.get();
    ++statuses[got.result_int()];
    if (got.result_int() != 200u) errors.push_back(error_message(got));
  }
  EXPECT_EQ(statuses, (std::map<unsigned, int>{{200, 200}})) << testing::PrintToString(errors);
  EXPECT_TRUE(plane.settles_with(200));
  EXPECT_EQ(plane.counters().requests_ok.load(), 200u);
}

}  // namespace
}  // namespace vorn::daemon::proxy_test
