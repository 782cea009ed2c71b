#include "tests/daemon/proxy_fixture.hpp"

namespace vorn::daemon::proxy_test {
namespace {

constexpr const char* kCrossOrigin = "cross-origin requests are not permitted on the Vorn data plane";
constexpr const char* kNotLoopback = "data-plane requests must target a loopback Host (127.0.0.1)";

struct GuardCase {
  std::string name;
  std::optional<std::string> host;  // none: no host header at all (HTTP/1.0)
  std::optional<std::string> origin;
  std::string target = "/v1/chat/completions";
  unsigned status = 200;
  std::string message;  // of the error body; empty when the upstream answered
  std::optional<std::string> fetch_site = {};  // Sec-Fetch-Site
};

TEST(DataPlaneGuard, HostAndOriginTable) {
  const std::vector<GuardCase> cases = {
      {"loopback with port", "localhost:7878", {}},
      {"plain address", "127.0.0.1", {}},
      {"address with port", "127.0.0.1:7878", {}},
      {"bracketed v6 with port", "[::1]:9", {}},
      {"bracketed v6", "[::1]", {}},
      {"text after the colon", "localhost:abc", {}},
      {"surrounding spaces", "  localhost  ", {}},
      {"bracketed v4", "[127.0.0.1]", {}},
      {"bracketed name", "[localhost]", {}},
      {"origin null", "localhost:7878", "null", "/v1/chat/completions", 403, kCrossOrigin},
      {"empty origin", "127.0.0.1", "", "/v1/chat/completions", 403, kCrossOrigin},
      {"origin of a page", "127.0.0.1", "http://127.0.0.1:7878", "/v1/embeddings", 403, kCrossOrigin},
      {"foreign host", "example.com", {}, "/v1/chat/completions", 403, kNotLoopback},
      {"letter case", "LOCALHOST", {}, "/v1/chat/completions", 403, kNotLoopback},
      {"trailing dot", "localhost.", {}, "/v1/chat/completions", 403, kNotLoopback},
      {"v6 without brackets", "::1", {}, "/v1/chat/completions", 403, kNotLoopback},
      {"unclosed bracket", "[::1", {}, "/v1/chat/completions", 403, kNotLoopback},
      {"any address", "0.0.0.0", {}, "/v1/chat/completions", 403, kNotLoopback},
      {"other loopback", "127.0.0.2", {}, "/v1/chat/completions", 403, kNotLoopback},
      {"no host", std::nullopt, {}, "/v1/chat/completions", 403, kNotLoopback},
      {"healthz with origin and foreign host", "example.com", "https://evil.example", "/healthz", 200, ""},
      {"unknown path", "127.0.0.1", {}, "/v2/models?key=secret", 404, "no such route: /v2/models"},
      {"unknown api path without token", "127.0.0.1", {}, "/api/x", 404, "no such route: /api/x"},
      {"unknown path with origin", "example.com", "null", "/nothing", 404, "no such route: /nothing"},
      {"image or link on another site", "127.0.0.1", {}, "/v1/chat/completions", 403, kCrossOrigin, "cross-site"},
      {"page of this site", "127.0.0.1:7878", {}, "/v1/responses", 403, kCrossOrigin, "same-origin"},
      {"page of a sibling site", "localhost", {}, "/v1/embeddings", 403, kCrossOrigin, "same-site"},
      {"address typed by the user", "127.0.0.1", {}, "/v1/chat/completions", 200, "", "none"},
      // Dot segments and separators a server decodes before it resolves
      // the path: each would leave "/v1/" there, so none is forwarded.
      {"escaped dot segments", "127.0.0.1", {}, "/t/codex/v1/%2e%2e/%2e%2e/admin", 404,
       "no such route: /t/codex/v1/%2e%2e/%2e%2e/admin"},
      {"escaped dots in capitals", "127.0.0.1", {}, "/v1/%2E%2E/api/status", 404,
       "no such route: /v1/%2E%2E/api/status"},
      {"escaped and plain dots mixed", "127.0.0.1", {}, "/v1/models/.%2e/%2E./x", 404,
       "no such route: /v1/models/.%2e/%2E./x"},
      {"an escaped single dot", "127.0.0.1", {}, "/v1/%2e/models", 404, "no such route: /v1/%2e/models"},
      {"an escaped slash", "127.0.0.1", {}, "/v1/models%2f..%2f..%2fapi", 404,
       "no such route: /v1/models%2f..%2f..%2fapi"},
      {"an escaped slash in capitals", "127.0.0.1", {}, "/t/codex/v1/a%2Fb", 404, "no such route: /t/codex/v1/a%2Fb"},
      {"an escaped backslash", "127.0.0.1", {}, "/v1/..%5c..%5capi", 404, "no such route: /v1/..%5c..%5capi"},
      {"an escaped backslash in capitals", "127.0.0.1", {}, "/v1/x/%2e%2e%5Cy", 404,
       "no such route: /v1/x/%2e%2e%5Cy"},
      // The message's JSON escapes each backslash.
      {"a backslash", "127.0.0.1", {}, "/v1/models/..\\..\\api", 404,
       "no such route: /v1/models/..\\\\..\\\\api"},
      {"an escaped dot inside a name", "127.0.0.1", {}, "/v1/models/gpt%2e5", 200, ""},
      {"three escaped dots", "127.0.0.1", {}, "/v1/models/%2e%2e%2e", 200, ""},
  };
  DataPlane plane;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolClient tool(plane.port());
    const bool health = c.target == "/healthz";
    Request req = make_request(health ? http::verb::get : http::verb::post, c.target, health ? "" : "{}",
                               c.host.value_or(""));
    if (!c.host) req.version(10);
    if (c.origin) req.set(http::field::origin, *c.origin);
    if (c.fetch_site) req.set("Sec-Fetch-Site", *c.fetch_site);
    const Answer answer = tool.exchange(req);
    EXPECT_EQ(answer.result_int(), c.status);
    if (!c.message.empty()) {
      EXPECT_EQ(error_message(answer), c.message);
      EXPECT_EQ(answer[http::field::content_type], "application/json");
    } else if (health) {
      EXPECT_EQ(answer.body(), "ok");
    } else {
      EXPECT_EQ(answer.body(), "{}");  // the upstream's answer
    }
  }
  // Refused requests never reached the upstream or the activity list; a
  // guard refusal is counted as a failed request.
  EXPECT_EQ(plane.upstream().request_count(), 12u);
  EXPECT_EQ(plane.counters().requests_total.load(), 12u + 14u);
  EXPECT_EQ(plane.counters().requests_err.load(), 14u);
  EXPECT_TRUE(plane.settles_with(10));
}

TEST(DataPlaneGuard, UnknownTransferCodingIsRefusedAndClosed) {
  struct CodingCase {
    std::string name;
    std::string coding;
  };
  const std::vector<CodingCase> cases = {
      {"unknown coding", "xchunked"},
      {"chunked, then another coding", "chunked, identity"},
      {"compression alone", "gzip"},
  };
  DataPlane plane;
  for (const CodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolClient tool(plane.port());
    tool.send_raw("POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: " + c.coding +
                  "\r\n\r\n7\r\n{\"a\":1}\r\n0\r\n\r\n");
    const Answer answer = tool.read();
    EXPECT_EQ(answer.result_int(), 400u);
    EXPECT_FALSE(answer.keep_alive());
    // Nothing more comes: the body bytes were not read as a next request.
    EXPECT_THROW(tool.read(), boost::system::system_error);
  }
  EXPECT_EQ(plane.upstream().request_count(), 0u);
  EXPECT_EQ(plane.counters().requests_total.load(), 0u);
}

TEST(DataPlaneGuard, EveryMethodIsForwarded) {
  DataPlane plane;
  ToolClient tool(plane.port());
  for (http::verb verb : {http::verb::options, http::verb::get, http::verb::delete_, http::verb::put}) {
    const Answer answer = tool.exchange(make_request(verb, "/v1/responses", verb == http::verb::put ? "x" : ""));
    EXPECT_EQ(answer.result_int(), 200u) << http::to_string(verb);
  }
  Request brew = make_request(http::verb::unknown, "/v1/completions");
  brew.method_string("BREW");
  EXPECT_EQ(tool.exchange(brew).result_int(), 200u);
  const auto received = plane.upstream().requests();
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[0].method, "OPTIONS");
  EXPECT_EQ(received[4].method, "BREW");
  EXPECT_EQ(received[4].target, "/v1/completions");
}

}  // namespace
}  // namespace vorn::daemon::proxy_test
