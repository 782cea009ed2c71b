// The steps a data-plane request goes through that decide bytes: which of
// the tool's headers go upstream and with which key, where the request
// goes, which of the upstream's headers come back, and what the entry says
// of the model asked and sent.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "daemon/proxy/activity_capture.hpp"
#include "daemon/proxy/forwarded_answer.hpp"
#include "daemon/proxy/forwarded_request.hpp"
#include "daemon/proxy/settings_in_request.hpp"
#include "daemon/proxy/upstream_target.hpp"
#include "daemon/proxy/upstream_url.hpp"

namespace vorn::daemon {
namespace {

// Fields go in with insert, not set, so a name given twice keeps both values. Version 11 stands
// for HTTP/1.1. The default target can stay while a row asks for another path, because
// upstream_request_for takes the path as an argument of its own.
RequestHead request_head_with(std::vector<std::pair<std::string, std::string>> fields, std::string target = "/v1/chat/completions") {
  RequestHead request;
  request.method(http::verb::post);
  request.target(target);
  request.version(11);
  for (const auto& [name, value] : fields) request.insert(name, value);
  return request;
}

// Joins the list into one text, so a single comparison covers names, values and order, and an
// extra or missing header fails as well.
std::string header_lines(const HeaderList& headers) {
  std::string out;
  for (const auto& h : headers) out += h.name + ": " + h.value + "\n";
  return out;
}

TEST(ForwardedRequest, HeadersTable) {
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields;
    // X-Hop is an ordinary name and is missing here only because Connection lists it, so the
    // filter has to read that header's value to judge the others.
    std::string forwarded;
  };
  const std::vector<Row> rows = {
      // The head keeps the values of one name together, in their order.
      {"kept in order, names lower-cased, repeated ones each",
       {{"Content-Type", "application/json"}, {"X-Trace", "a"}, {"Accept", "*/*"}, {"x-trace", "b"}},
       "content-type: application/json\nx-trace: a\nx-trace: b\naccept: */*\n"},
      {"the connection's own",
       {{"Connection", "keep-alive, X-Hop"}, {"Keep-Alive", "5"}, {"X-Hop", "1"}, {"TE", "trailers"},
        {"Upgrade", "h2c"}, {"Transfer-Encoding", "chunked"}, {"Content-Length", "2"}, {"X-Kept", "1"}},
       "x-kept: 1\n"},
      {"host, expectation, credentials and the no-retain mark",
       {{"Host", "127.0.0.1"}, {"Expect", "100-continue"}, {"Authorization", "Bearer placeholder"},
        {"x-api-key", "placeholder"}, {"Proxy-Authorization", "x"}, {"X-Vorn-No-Retain", "0"}, {"User-Agent", "t/1"}},
       "user-agent: t/1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(header_lines(forwarded_request_headers(request_head_with(row.fields))), row.forwarded);
  }
}

TEST(ForwardedRequest, WhereItGoesAndWithWhichKey) {
  struct Row {
    std::string name;
    std::string api_path;
    std::vector<std::pair<std::string, std::string>> fields;
    std::optional<std::string_view> query;
    std::string key;
    bool no_retain;
    std::string url;
    // Compared with the complete header list, so the anthropic-version the tool sent must come out
    // once, not doubled.
    std::string added;  // the lines the daemon adds
  };
  const std::vector<Row> rows = {
      {"a chat request with the user's key", "/v1/chat/completions", {}, std::nullopt, "vk-1", false,
       "https://up.example/v1/chat/completions", "authorization: Bearer vk-1\n"},
      {"messages go to the Anthropic-style API, the query kept", "/v1/messages", {}, "beta=true", "vk-1", false,
       "https://up.example/anthropic/v1/messages?beta=true", "authorization: Bearer vk-1\n"},
      {"an empty query is kept", "/v1/models", {}, "", "", false, "https://up.example/v1/models?", ""},
      {"models for a tool that speaks Anthropic's API", "/v1/models", {{"anthropic-version", "2023-06-01"}},
       std::nullopt, "", false, "https://up.example/anthropic/v1/models", "anthropic-version: 2023-06-01\n"},
      {"no key, no credentials; the no-retain mark", "/v1/responses", {}, std::nullopt, "", true,
       "https://up.example/v1/responses", "x-vorn-no-retain: 1\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The URL follows api_path, not the head's target: /v1/messages becomes
    // /anthropic/v1/messages. For /v1/models the path alone doesn't decide; it goes under
    // /anthropic when the head carries anthropic-version.
    const auto request = upstream_request_for(UpstreamTarget::prepare("https://up.example", row.key),
                                              request_head_with(row.fields), row.api_path, row.query, row.no_retain);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->url, row.url);
    EXPECT_EQ(header_lines(request->headers), row.added);
  }
  // A line break in the key would end the credentials line and begin another header, so no request
  // is built. The target is still prepared; the error comes from the call that builds the request.
  const auto refused = upstream_request_for(UpstreamTarget::prepare("https://up.example", "vk-\r\nx"), request_head_with({}),
                                            "/v1/responses", std::nullopt, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ProxyError::Kind::Internal);
}

// The URL parsed once per configuration and completed per request is the
// one the whole URL parses to, wherever the direct path takes it.
TEST(ForwardedRequest, TheTargetsUrlIsTheWholeUrlParsed) {
  // A row doesn't say whether its URL can go the direct path. Either outcome passes, but where
  // direct_url is set it must match the whole URL field by field.
  struct Row {
    std::string base;
    std::optional<std::string_view> query;
  };
  const std::vector<Row> rows = {
      {"http://127.0.0.1:8080", std::nullopt},  {"https://Up.Example", "a=1&b=%20"},
      {"https://up.example:443/api/v2", "x"},   {"http://[::1]:9", std::nullopt},
      {"http://up.example?key=1", std::nullopt}, {"http://up.example#top", std::nullopt},
      {"ftp://up.example", std::nullopt},        {"http://user@up.example", std::nullopt},
      {"http://up.example", "has space"},        {"http://up.example", "frag#ment"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    const UpstreamTarget target = UpstreamTarget::prepare(row.base, "");
    const auto request = upstream_request_for(target, request_head_with({}), "/v1/messages", row.query, false);
    ASSERT_TRUE(request);
    const std::optional<UpstreamUrl> whole = parse_upstream_url(request->url);
    if (!request->direct_url) {
      // Left to the client, which parses the URL itself.
      continue;
    }
    ASSERT_TRUE(whole);
    EXPECT_EQ(request->direct_url->tls, whole->tls);
    EXPECT_EQ(request->direct_url->host, whole->host);
    EXPECT_EQ(request->direct_url->host_header, whole->host_header);
    EXPECT_EQ(request->direct_url->port, whole->port);
    EXPECT_EQ(request->direct_url->target, whole->target);
  }
  // The loop would also pass if no row got a direct_url, so this line requires one for a plain
  // http base with a port.
  EXPECT_TRUE(upstream_request_for(UpstreamTarget::prepare("http://127.0.0.1:8080", ""), request_head_with({}), "/v1/models",
                                   std::nullopt, false)
                  ->direct_url);
}

// The target is prepared again when the base or the key changes, and only
// then.
TEST(ForwardedRequest, TheTargetFollowsTheConfiguration) {
  // The same config object is changed in place throughout, so the cell has to notice new values;
  // the object's address would tell it nothing.
  UpstreamTargetCell cell;
  ProxyConfig config{"http://127.0.0.1:8080", "vk-1", 0};
  const auto first = cell.current(config);
  EXPECT_EQ(cell.current(config), first);
  EXPECT_EQ(first->credentials, "Bearer vk-1");
  config.api_key = "vk-2";
  const auto second = cell.current(config);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->credentials, "Bearer vk-2");
  config.upstream_base = "https://up.example";
  EXPECT_EQ(cell.current(config)->base, "https://up.example");
  // A cleared key gives no credentials at all, not a Bearer with nothing behind it.
  config.api_key.clear();
  EXPECT_EQ(cell.current(config)->credentials, std::nullopt);
}

TEST(ForwardedAnswer, HeadTable) {
  struct Row {
    std::string name;
    HeaderList upstream;
    // A content-length of 12 beside chunked can't be relied on as the body's size, so it is
    // dropped along with the coding. A carriage return in a value costs that header alone, while a
    // tab is allowed and x-good still goes out.
    std::string sent;
  };
  const std::vector<Row> rows = {
      {"kept in order with the length",
       {{"content-type", "application/json"}, {"x-vorn-tier-used", "vorn-fast"}, {"content-length", "12"}},
       "content-type: application/json\nx-vorn-tier-used: vorn-fast\ncontent-length: 12\n"},
      {"a length beside a transfer coding goes with it",
       {{"transfer-encoding", "chunked"}, {"content-length", "12"}, {"content-type", "text/event-stream"}},
       "content-type: text/event-stream\n"},
      {"the connection's own and those it names",
       {{"connection", "close, X-Hop"}, {"keep-alive", "timeout=5"}, {"x-hop", "1"}, {"upgrade", "h2"},
        {"proxy-authenticate", "Basic"}, {"trailers", "x"}, {"x-kept", "1"}},
       "x-kept: 1\n"},
      {"values that cannot go on a line", {{"x-bad", "a\rb"}, {"x-good", "a\tb"}}, "x-good: a\tb\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ResponseHead sent = answer_head(200, row.upstream);
    EXPECT_EQ(sent.status, 200u);
    EXPECT_EQ(header_lines(sent.headers), row.sent);
  }
  // 99 and 1000 don't have the three digits a status line needs, so they become 502, bad gateway.
  // 599 does and passes unchanged.
  EXPECT_EQ(answer_status(99), 502u);
  EXPECT_EQ(answer_status(1000), 502u);
  EXPECT_EQ(answer_status(599), 599u);
}

TEST(TierChoice, WhatTheEntrySaysAndWhatGoesUpstream) {
  struct Row {
    std::string name;
    std::string body;
    // Either an entry or a choice is reason enough to read the body. With neither, both models
    // stay empty although the body names vorn-auto.
    bool makes_entry;
    std::optional<std::string_view> chosen;
    // The two differ only when a tier is swapped for the chosen one: vorn-auto with vorn-fast
    // chosen gives vorn-auto and vorn-fast. A gpt-5 stays gpt-5 in both, and a body without a
    // model gets none added.
    std::optional<std::string> requested, sent;
    std::string body_sent;
  };
  // The second member shows that a swap changes the model's value and leaves the rest of the text
  // as it was.
  const std::string asks_auto = R"({"model":"vorn-auto","stream":true})";
  const std::vector<Row> rows = {
      {"no entry and no choice: the body is not read", asks_auto, false, std::nullopt, std::nullopt, std::nullopt,
       asks_auto},
      {"an entry without a choice", asks_auto, true, std::nullopt, "vorn-auto", "vorn-auto", asks_auto},
      {"a choice", asks_auto, true, "vorn-fast", "vorn-auto", "vorn-fast", R"({"model":"vorn-fast","stream":true})"},
      {"a choice for a request without an entry", asks_auto, false, "vorn-fast", "vorn-auto", "vorn-fast",
       R"({"model":"vorn-fast","stream":true})"},
      {"a choice over a model that is no tier", R"({"model":"gpt-5"})", true, "vorn-fast", "gpt-5", "gpt-5",
       R"({"model":"gpt-5"})"},
      {"no model", R"({"messages":[]})", true, "vorn-fast", std::nullopt, std::nullopt, R"({"messages":[]})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // apply_tier_choice rewrites the text it is given, so each row works on a copy, which
    // afterwards holds the body to send.
    std::string body = row.body;
    const RequestFacts facts = apply_tier_choice(body, row.makes_entry, row.chosen, "codex");
    // Holds also where the body is not read, since the tool comes from the argument.
    EXPECT_EQ(facts.tool_id, "codex");
    EXPECT_EQ(facts.requested_model, row.requested);
    EXPECT_EQ(facts.sent_model, row.sent);
    EXPECT_EQ(body, row.body_sent);
  }
}

}  // namespace
}  // namespace vorn::daemon
