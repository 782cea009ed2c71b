/*
 * Drives two HTTP routes of the daemon, and the preview call below one of them, against a scripted
 * upstream on loopback. The diagnostics tests put the upstream's base URL and a fake clock into
 * the server's state, start it, and compare the JSON report with what the upstream recorded. The
 * preview tests first call preview_with_fallback directly and then go through
 * /api/routing-preview, with the same canned answer, kUpstreamPreview, for both. Request counts
 * carry much of the proof: they show whether a cached report, a redirect or a refused input led to
 * a call.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daemon/api/routing_preview.hpp"
#include "daemon/api/routing_preview_rule.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/api/run_awaitable.hpp"
#include "tests/kit/fake_clock.hpp"
#include "tests/kit/fake_upstream.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using http::verb;
using nlohmann::json;
using testkit::FakeReply;
using testkit::FakeUpstream;

// The calls go to loopback: no proxy of the environment may take them.
class WithoutProxies {
 public:
  // Both spellings of each variable are covered, since HTTP clients differ in which one they read.
  WithoutProxies() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.push_back(std::make_unique<testkit::ScopedEnv>(name, std::nullopt));
    }
  }

 private:
  // Held through pointers, so that growth of the vector moves the pointers and leaves each
  // ScopedEnv where it was built.
  std::vector<std::unique_ptr<testkit::ScopedEnv>> env_;
};

// A base URL on which nothing listens.
std::string refusing_base() {
  std::string base;
  {
    // The URL comes from a live upstream that is destroyed at the end of this scope, so it names a
    // port that was really handed out and then given up, not a guessed number.
    FakeUpstream gone;
    base = gone.base_url();
  }
  return base;
}

class DiagnosticsRoute : public ::testing::Test {
 protected:
  // Call this once, before the first request: the base URL and the clock have to be in the state
  // before the server starts to answer.
  void start_for(const std::string& base) {
    server.state.proxy_config->write([&](ProxyConfig& c) { c.upstream_base = base; });
    server.state.clock = clock;
    server.start();
  }
  json get() { return answer(verb::get, "/api/diagnostics"); }
  json test() { return answer(verb::post, "/api/diagnostics/test"); }
  json answer(verb method, const std::string& target) {
    const Reply reply = call(server.port(), {method, target});
    // A wrong status is recorded without ending the test, because a fatal assertion cannot be used
    // in a function that returns a value. A body that is not JSON then makes parse throw.
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body);
  }

  std::shared_ptr<testkit::FakeClock> clock = std::make_shared<testkit::FakeClock>(testkit::utc_at(2025, 6, 15, 12));
  ApiServer server;
};

TEST_F(DiagnosticsRoute, AnyStatusIsReachable) {
  FakeUpstream upstream;
  // The two extra slashes must be trimmed before the path is joined on: the target checked below
  // is exactly /health.
  start_for(upstream.base_url() + "//");
  for (unsigned status : {404u, 503u, 200u}) {
    SCOPED_TRACE(status);
    upstream.reply_always(FakeReply::text(status, "down"));
    // The fake clock stands still through the loop, so a test() that answered from the cache would
    // leave one request here instead of three.
    const json report = test();
    EXPECT_EQ(report["upstream_reachable"], true);
    EXPECT_TRUE(report["upstream_latency_ms"].is_number_unsigned());
    // The base is plain http, so an answer gives false for TLS. Null is kept for the case in which
    // no answer came, as RefusedIsUnreachable shows.
    EXPECT_EQ(report["upstream_tls_valid"], false);
  }
  const auto requests = upstream.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[0].target, "/health");
  EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
}

TEST_F(DiagnosticsRoute, ARedirectIsAnAnswerNotFollowed) {
  FakeUpstream upstream;
  upstream.reply_always(FakeReply::text(302, "").header("location", "/elsewhere"));
  start_for(upstream.base_url());
  EXPECT_EQ(test()["upstream_reachable"], true);
  // The location points back at this same upstream, so a followed redirect would show up as a
  // second request.
  EXPECT_EQ(upstream.request_count(), 1u);
}

TEST_F(DiagnosticsRoute, RefusedIsUnreachable) {
  start_for(refusing_base());
  const json report = test();
  EXPECT_EQ(report["upstream_reachable"], false);
  EXPECT_EQ(report["upstream_latency_ms"], nullptr);
  EXPECT_EQ(report["upstream_tls_valid"], nullptr);
}

// The answer's head is held for as long as the test runs: the check gives
// up at its own limit of 5 s, far short of the 120 s a step may wait.
TEST_F(DiagnosticsRoute, AnAnswerLaterThanTheLimitIsUnreachable) {
  FakeUpstream upstream;
  FakeReply slow = FakeReply::text(200, "");
  slow.hold_head = true;
  upstream.reply_always(slow);
  start_for(upstream.base_url());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(test()["upstream_reachable"], false);
  // Measured on the real steady clock, as the fixture's clock is fake and does not move by itself.
  // The wide bound leaves room for slow machines and still tells the 5 s limit from the 120 s one.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

TEST_F(DiagnosticsRoute, CachedFor59SecondsAfterTheLastStore) {
  FakeUpstream upstream;
  upstream.reply_always(FakeReply::text(204, ""));
  start_for(upstream.base_url());
  const json first = get();
  clock->advance(59s);
  // The whole report is compared, generated_at included, so a fresh check could not pass for the
  // stored one.
  EXPECT_EQ(get(), first);
  EXPECT_EQ(upstream.request_count(), 1u);
  // This makes 60 s since the store at 12:00:00, the first moment at which the report counts as
  // stale. The new one is therefore stamped 12:01:00.
  clock->advance(1s);
  const json second = get();
  EXPECT_EQ(second["generated_at"], "2025-06-15T12:01:00Z");
  EXPECT_EQ(upstream.request_count(), 2u);

  clock->advance(10s);
  // At 10 s the stored report is still fresh, yet the POST asks the upstream again. Its result
  // replaces the stored one, which the next get() returns without a fourth request.
  const json tested = test();
  EXPECT_EQ(upstream.request_count(), 3u);
  EXPECT_EQ(get(), tested);
  EXPECT_EQ(upstream.request_count(), 3u);
}

TEST_F(DiagnosticsRoute, RecentErrorsFromTheLogRing) {
  start_for(refusing_base());
  for (int i = 0; i < 30; ++i) {
    server.state.log_ring->push({"t", "ERROR", "e" + std::to_string(i)});
    server.state.log_ring->push({"t", "WARN", "w"});
  }
  const json errors = test()["recent_errors"];
  // Of the 30 errors the newest 20 are reported, oldest first: 30 - 20 = 10, so the list runs from
  // e10 to e29. The warnings pushed between them take up none of the 20 places.
  ASSERT_EQ(errors.size(), 20u);
  EXPECT_EQ(errors.front(), json::parse(R"({"ts":"t","level":"ERROR","message":"e10"})"));
  EXPECT_EQ(errors.back()["message"], "e29");
}

// A usable answer with two oddities: the confidence is the integer 1, which has to be read as 1.0,
// and `extra` is a member the preview does not know and has to ignore.
const std::string kUpstreamPreview =
    R"({"would_route_to_tier":"vorn-standard","would_route_to_model":"m-1","classifier_category":"code",)"
    R"("classifier_confidence":1,"estimated_cost_usd":0.25,"rationale":"r","fallback_used":true,"extra":[1]})";

ipc::RoutingPreviewRequest asked(std::optional<std::string> system = std::nullopt) {
  return ipc::RoutingPreviewRequest{"hello there", std::move(system), std::nullopt};
}

class PreviewUpstream : public ::testing::Test {
 protected:
  ipc::RoutingPreview preview(const std::string& base, const std::string& key,
                              ipc::RoutingPreviewRequest request = asked()) {
    return run_awaitable(preview_with_fallback(base, key, std::move(request)));
  }

  WithoutProxies no_proxies;
  FakeUpstream upstream;
  // The expected fallback for the default request. A test that compares with it must send asked()
  // unchanged, or the two previews come from different input.
  const ipc::RoutingPreview local = local_preview_heuristic(asked());
};

TEST_F(PreviewUpstream, UsableAnswerIsRelayedUnchanged) {
  upstream.reply_always(FakeReply::json(200, kUpstreamPreview));
  // An empty system prompt is not the same as none: it goes out as "" in the body below, while an
  // absent tier hint goes out as null.
  const ipc::RoutingPreview got = preview(upstream.base_url() + "//", "vk_key", asked(""));
  EXPECT_EQ(got, (ipc::RoutingPreview{"vorn-standard", "m-1", "code", 1.0, 0.25, "r", true}));

  const auto requests = upstream.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/preview");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer vk_key");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"prompt":"hello there","system_prompt":"","tier_hint":null})");
}

TEST_F(PreviewUpstream, MissingOptionalsAreNone) {
  upstream.reply_always(FakeReply::json(
      200, R"({"would_route_to_tier":"x","would_route_to_model":"y","rationale":"z","fallback_used":false})"));
  EXPECT_EQ(preview(upstream.base_url(), "k"),
            (ipc::RoutingPreview{"x", "y", std::nullopt, std::nullopt, std::nullopt, "z", false}));
}

TEST_F(PreviewUpstream, UnusableAnswersFallBackToTheLocalRule) {
  // The filler alone is as long as the limit, so the JSON around it takes the body over. Its shape
  // is otherwise usable, which leaves the size as the reason to refuse it.
  const std::string big = R"({"would_route_to_tier":"x","would_route_to_model":")" +
                          std::string(kPreviewAnswerLimit, 'y') + R"(","rationale":"z","fallback_used":false})";
  struct Row {
    const char* name;
    FakeReply reply;
  };
  // Each row breaks one thing. The error statuses and the redirect carry a body that would be
  // accepted with a 200, so the status alone must rule it out. A repeated member is refused even
  // though both values agree.
  const Row rows[] = {
      {"404", FakeReply::json(404, kUpstreamPreview)},
      {"500", FakeReply::json(500, kUpstreamPreview)},
      {"503", FakeReply::json(503, kUpstreamPreview)},
      {"redirect", FakeReply::json(307, kUpstreamPreview).header("location", "/v1/preview2")},
      {"not JSON", FakeReply::text(200, "ok")},
      {"text after the value", FakeReply::json(200, kUpstreamPreview + " {}")},
      {"no fallback_used",
       FakeReply::json(200, R"({"would_route_to_tier":"x","would_route_to_model":"y","rationale":"z"})")},
      {"no rationale",
       FakeReply::json(200, R"({"would_route_to_tier":"x","would_route_to_model":"y","fallback_used":false})")},
      {"wrong type", FakeReply::json(200, R"({"would_route_to_tier":"x","would_route_to_model":"y",)"
                                          R"("classifier_confidence":"high","rationale":"z","fallback_used":false})")},
      {"member twice", FakeReply::json(200, R"({"would_route_to_tier":"x","would_route_to_tier":"x",)"
                                            R"("would_route_to_model":"y","rationale":"z","fallback_used":false})")},
      {"answer over the cap", FakeReply::json(200, big)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    upstream.reply_always(row.reply);
    EXPECT_EQ(preview(upstream.base_url(), "k"), local);
  }
  // One request for each row: a failed answer is not retried and the 307 is not followed.
  EXPECT_EQ(upstream.request_count(), std::size(rows));
}

TEST_F(PreviewUpstream, NoKeyOrAnUnsendableKeyAsksNobody) {
  upstream.reply_always(FakeReply::json(200, kUpstreamPreview));
  EXPECT_EQ(preview(upstream.base_url(), ""), local);
  // Sent as it is, the CR LF would end the Authorization line and begin a header of its own, so
  // such a key has to be turned down before a request is made.
  EXPECT_EQ(preview(upstream.base_url(), "k\r\nx-injected: 1"), local);
  EXPECT_EQ(upstream.request_count(), 0u);
}

TEST_F(PreviewUpstream, RefusedFallsBack) { EXPECT_EQ(preview(refusing_base(), "k"), local); }

// The rest of the body is held for as long as the test runs: the preview
// falls back at the whole exchange's limit of 5 s, which it waits, far short
// of the 120 s a step may wait.
TEST_F(PreviewUpstream, FiveSecondsForTheWholeExchange) {
  FakeReply stalled = FakeReply::json(200, "");
  // The head and the first 10 characters arrive at once and the remainder is held, so a limit that
  // covered only the wait for the head would not end this call.
  stalled.body = {{0ms, kUpstreamPreview.substr(0, 10), {}}, {0ms, kUpstreamPreview.substr(10), {}, true}};
  upstream.reply_always(stalled);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(preview(upstream.base_url(), "k"), local);
  const auto took = std::chrono::steady_clock::now() - started;
  // The lower bound shows that the call really waited for its limit and did not fail early for
  // another reason. It sits a second under the limit to allow for timer slack.
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 60s);
}

}  // namespace
}  // namespace vorn::daemon::api

namespace vorn::daemon::api {
namespace {

class PreviewRoute : public ::testing::Test {
 protected:
  PreviewRoute() { server.start(); }
  Reply post(std::string body, std::string content_type = "application/json") {
    Call c{verb::post, "/api/routing-preview"};
    if (!content_type.empty()) c.headers = {{"Content-Type", content_type}};
    c.body = std::move(body);
    return call(server.port(), c);
  }

  // Declared before the server, whose initializer needs its base URL. Members are destroyed in
  // reverse, so the server also goes first.
  FakeUpstream upstream;
  ApiServer server{"vk_key", upstream.base_url()};
};

TEST_F(PreviewRoute, RelaysTheUpstreamsPreview) {
  upstream.reply_always(FakeReply::json(200, kUpstreamPreview));
  // The unknown member is accepted and dropped, and the missing system_prompt is forwarded as
  // null. On the way back the integer 1 is written as 1.0 and the upstream's `extra` is gone.
  const Reply reply = post(R"({"prompt":"hi","tier_hint":"vorn-fast","unknown":1})");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.content_type, "application/json");
  EXPECT_EQ(reply.body, R"({"would_route_to_tier":"vorn-standard","would_route_to_model":"m-1",)"
                        R"("classifier_category":"code","classifier_confidence":1.0,"estimated_cost_usd":0.25,)"
                        R"("rationale":"r","fallback_used":true})");
  ASSERT_EQ(upstream.request_count(), 1u);
  EXPECT_EQ(upstream.requests()[0].body, R"({"prompt":"hi","system_prompt":null,"tier_hint":"vorn-fast"})");
}

TEST_F(PreviewRoute, FallsBackToTheLocalRule) {
  upstream.reply_always(FakeReply::json(503, kUpstreamPreview));
  // A prompt of one space passes the check for an empty prompt and gets a preview.
  const Reply reply = post(R"({"prompt":" "})");
  EXPECT_EQ(reply.status, 200u);
  // The dash is spelled as its three UTF-8 bytes in an ordinary literal, because a raw string
  // would keep the escapes as text.
  EXPECT_EQ(reply.body, R"({"would_route_to_tier":"vorn-fast","would_route_to_model":"claude-haiku-4-5",)"
                        R"("classifier_category":null,"classifier_confidence":0.5,"estimated_cost_usd":null,)"
                        "\"rationale\":\"Backend preview endpoint unavailable \xE2\x80\x94 using local heuristic "
                        R"((word-count + code-pattern).","fallback_used":true})");
}

TEST_F(PreviewRoute, RefusedBodies) {
  struct Row {
    std::string body;
    std::string content_type;
    std::string message;
  };
  // The body in the row without a content type is valid, so the missing header alone refuses it. A
  // missing prompt and an empty one get different messages: the first fails while the body is read
  // into its type, the second after that.
  const Row rows[] = {
      {R"({"prompt":""})", "application/json", "prompt is required"},
      {R"({"prompt":"x"})", "", "invalid request body: Expected request with `Content-Type: application/json`"},
      {R"({"prompt":)", "application/json", "invalid request body: Failed to parse the request body as JSON"},
      {R"({"system_prompt":"x"})", "application/json",
       "invalid request body: Failed to deserialize the JSON body into the target type"},
      {R"({"prompt":"x","tier_hint":7})", "application/json",
       "invalid request body: Failed to deserialize the JSON body into the target type"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    const Reply reply = post(row.body, row.content_type);
    EXPECT_EQ(reply.status, 400u);
    // dump() writes object members in key order, so the expected text has code before message.
    EXPECT_EQ(reply.body, json({{"code", "bad_request"}, {"message", row.message}}).dump());
  }
  EXPECT_EQ(upstream.request_count(), 0u);
}

}  // namespace
}  // namespace vorn::daemon::api
