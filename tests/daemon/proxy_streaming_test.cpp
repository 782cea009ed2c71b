#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/proxy/activity_capture.hpp"
#include "tests/daemon/proxy_fixture.hpp"
#include "tests/kit/deflated.hpp"

namespace vorn::daemon::proxy_test {
namespace {

const std::vector<std::string> kEvents = {
    R"({"model":"vorn-fast-1","usage":{"input_tokens":25,"output_tokens":1}})",
    R"({"usage":{"output_tokens":15}})",
    "[DONE]",
};

std::string sse_text(const std::vector<std::string>& events) {
  std::string out;
  for (const auto& e : events) out += "data: " + e + "\n\n";
  return out;
}

TEST(ProxyStreaming, EventsReachTheToolAsTheyArrive) {
  DataPlane plane;
  plane.upstream().reply_always(FakeReply::sse(kEvents, 150ms).header("x-vorn-tier-used", "vorn-standard"));
  ToolClient tool(plane.port());
  tool.send(make_request(http::verb::post, "/v1/chat/completions", "{}"));
  auto& head = tool.read_head();
  EXPECT_EQ(head.get().result_int(), 200u);
  EXPECT_TRUE(head.chunked());
  EXPECT_EQ(head.get()[http::field::content_type], "text/event-stream");

  beast::error_code ec;
  while (tool.body_so_far().empty() && tool.read_some(ec)) {
  }
  EXPECT_EQ(tool.body_so_far(), sse_text({kEvents[0]}));
  EXPECT_EQ(plane.upstream().completed(), 0u) << "the first event came only after the whole stream";
  while (tool.read_some(ec)) {
  }
  EXPECT_FALSE(ec);
  EXPECT_EQ(tool.body_so_far(), sse_text(kEvents));

  ASSERT_TRUE(plane.settles_with(1));
  const ActivityRecord entry = plane.activity().front();
  EXPECT_EQ(entry.model_used, "vorn-fast-1");
  EXPECT_EQ(entry.tier_used, "vorn-standard");
  EXPECT_EQ(entry.tokens_in, 25u);
  EXPECT_EQ(entry.tokens_out, 15u);
  EXPECT_EQ(entry.status_code, 200u);
  EXPECT_GE(entry.latency_ms, 400u);  // counts the whole stream
  EXPECT_EQ(entry.id.size(), 26u);
  EXPECT_EQ(plane.counters().bytes_out.load(), sse_text(kEvents).size());
}

TEST(ProxyStreaming, BodiesAndFramingAreKept) {
  DataPlane plane;
  std::string big(5 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
  const std::string usage = R"({"usage":{"prompt_tokens":12,"completion_tokens":30}})";
  const std::string usage_length = std::to_string(usage.size());
  plane.upstream().set_handler([&big, &usage](const FakeRequest& r) {
    if (r.target == "/v1/embeddings") return FakeReply::text(200, big);
    if (r.target == "/v1/completions") return FakeReply::text(204, "");
    return FakeReply::json(200, usage);
  });
  ToolClient tool(plane.port());

  const Answer large = tool.exchange(make_request(http::verb::post, "/v1/embeddings", "{}"));
  EXPECT_EQ(large[http::field::content_length], std::to_string(big.size()));
  EXPECT_TRUE(large.body() == big);

  const Answer json = tool.exchange(make_request(http::verb::post, "/v1/responses", "{}"));
  EXPECT_EQ(json[http::field::content_length], usage_length);
  EXPECT_FALSE(json.chunked());

  const Answer head = tool.exchange(make_request(http::verb::head, "/v1/responses"));
  EXPECT_EQ(head.result_int(), 200u);
  EXPECT_EQ(head[http::field::content_length], usage_length);
  EXPECT_EQ(head.body(), "");

  const Answer none = tool.exchange(make_request(http::verb::post, "/v1/completions", "{}"));
  EXPECT_EQ(none.result_int(), 204u);
  EXPECT_EQ(none.body(), "");

  // All four went over one kept-alive connection.
  EXPECT_TRUE(plane.settles_with(4));
  EXPECT_EQ(plane.activity()[1].tokens_in, 12u);
  EXPECT_EQ(plane.activity()[1].tokens_out, 30u);
  EXPECT_EQ(plane.counters().bytes_out.load(), big.size() + usage.size());
}

using testkit::deflated;

// Run on both ways to the upstream: the direct engine, and libcurl as it
// carries requests under a proxy variable.
class ProxyStreamingPaths : public ::testing::TestWithParam<bool> {
 protected:
  PlaneOptions on_this_path(PlaneOptions options = {}) const {
    options.client.direct_path = GetParam();
    return options;
  }

  struct Left {
    ActivityRecord entry;
    std::uint64_t requests_ok = 0;
  };

  // A tool that reads `read` of the answer and closes, while the upstream
  // has not ended it: the entry recorded once the upstream sees it gone.
  std::optional<Left> entry_of_a_tool_leaving_after(const FakeReply& reply, const std::string& read) const {
    DataPlane plane(on_this_path());
    plane.upstream().reply_always(reply);
    ToolClient tool(plane.port());
    tool.send(make_request(http::verb::post, "/v1/chat/completions", "{}"));
    EXPECT_EQ(tool.read_head().get().result_int(), 200u);
    beast::error_code ec;
    while (tool.body_so_far().size() < read.size() && tool.read_some(ec)) {
    }
    EXPECT_EQ(tool.body_so_far(), read);
    tool.close();
    EXPECT_TRUE(plane.upstream().wait_until([](const FakeUpstream& u) { return u.abandoned() == 1; }));
    if (!plane.settles_with(1)) return std::nullopt;
    return Left{plane.activity().front(), plane.counters().requests_ok.load()};
  }
};

// What the upstream sends reaches the tool as it was sent; the entry holds
// what the whole answer says, however long, an event of megabytes
// included, and through its compression. Tokens in are all the input the
// model read: Anthropic counts what it read from the prompt cache apart,
// in a JSON answer and in a stream whose message_start and message_delta
// both carry usage (the last count of each kind that is not 0 wins, then
// they add up).
TEST_P(ProxyStreamingPaths, EntriesReadTheWholeAnswer) {
  std::vector<std::string> long_stream = {kEvents[0]};
  for (int i = 0; i < 6000; ++i) long_stream.push_back(R"({"delta":{"text":")" + std::string(240, 'w') + R"("}})");
  long_stream.push_back(R"({"usage":{"output_tokens":4321}})");
  long_stream.push_back("[DONE]");
  const std::string json = R"({"model":"m-zip","usage":{"prompt_tokens":11,"completion_tokens":22}})";
  // The Responses API ends a stream with one event that holds the whole
  // response and its usage.
  FakeReply completed = FakeReply::sse({R"({"type":"response.created","response":{"model":"gpt-codex"}})"}, 0ms);
  completed.body.push_back(
      {0ms,
       "event: response.completed\ndata: "
       R"({"type":"response.completed","response":{"id":"resp_1","model":"gpt-codex","output":[{"type":"message",)"
       R"("content":[{"type":"output_text","text":")" +
           std::string(2 * 1024 * 1024, 'w') +
           R"("}]}],"usage":{"input_tokens":1200,"output_tokens":3400,"total_tokens":4600}}})"
           "\n\n",
       {}});
  const std::string cached_json =
      R"({"id":"msg_1","type":"message","model":"claude-sonnet","content":[{"type":"text","text":"hi"}],)"
      R"("usage":{"input_tokens":1074,"cache_creation_input_tokens":300,"cache_read_input_tokens":4000,)"
      R"("output_tokens":12}})";
  const std::string message_start =
      R"({"type":"message_start","message":{"model":"claude-haiku","usage":{"input_tokens":8,)"
      R"("cache_creation_input_tokens":0,"cache_read_input_tokens":5000,"output_tokens":1}}})";
  const std::string message_delta =
      R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"input_tokens":8,)"
      R"("cache_creation_input_tokens":120,"cache_read_input_tokens":0,"output_tokens":40}})";
  struct Case {
    std::string name;
    FakeReply reply;
    std::string model;
    std::uint32_t in = 0;
    std::uint32_t out = 0;
    std::string target = "/v1/chat/completions";
  };
  const std::vector<Case> cases = {
      {"an event stream of 1.5 MB", FakeReply::sse(long_stream, 0ms), "vorn-fast-1", 25, 4321},
      {"an event of 2 MiB", completed, "gpt-codex", 1200, 3400, "/v1/responses"},
      {"a gzip JSON answer", FakeReply::json(200, deflated(json)).header("content-encoding", "gzip"), "m-zip", 11, 22},
      {"a gzip event stream", FakeReply::text(200, deflated(sse_text(kEvents))).header("content-encoding", "gzip"),
       "vorn-fast-1", 25, 15},
      {"a JSON answer that used the prompt cache", FakeReply::json(200, cached_json), "claude-sonnet", 5374, 12,
       "/v1/messages"},
      {"a stream that used the prompt cache",
       FakeReply::sse({message_start, R"({"type":"ping"})", message_delta}, 0ms), "claude-haiku", 5128, 40,
       "/v1/messages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataPlane plane(on_this_path());
    plane.upstream().reply_always(c.reply);
    ToolClient tool(plane.port());
    Request request = make_request(http::verb::post, c.target, "{}");
    request.set(http::field::accept_encoding, "gzip, deflate, br");
    const Answer answer = tool.exchange(request);
    EXPECT_EQ(answer.result_int(), 200u);
    std::string sent;
    for (const auto& part : c.reply.body) sent += part.bytes;
    EXPECT_TRUE(answer.body() == sent) << "the answer was changed on its way";
    for (const auto& [name, value] : c.reply.headers) EXPECT_EQ(answer[name], value) << name;
    ASSERT_TRUE(plane.settles_with(1));
    const ActivityRecord entry = plane.activity().front();
    EXPECT_EQ(entry.model_used, c.model);
    EXPECT_EQ(entry.tokens_in, c.in);
    EXPECT_EQ(entry.tokens_out, c.out);
  }
}

// Past the memory that decoding may take, an answer's usage is not read;
// the answer itself passes unchanged.
TEST(ProxyStreaming, PastTheDecodingCapAnswersStillPass) {
  DataPlane plane(PlaneOptions{.limits = {.decoding = 1024}});
  const std::string packed = deflated(R"({"model":"m-zip","usage":{"prompt_tokens":11,"completion_tokens":22}})");
  plane.upstream().reply_always(FakeReply::json(200, packed).header("content-encoding", "gzip"));
  ToolClient tool(plane.port());
  const Answer answer = tool.exchange(make_request(http::verb::post, "/v1/chat/completions", R"({"model":"asked"})"));
  EXPECT_EQ(answer.result_int(), 200u);
  EXPECT_TRUE(answer.body() == packed);
  ASSERT_TRUE(plane.settles_with(1));
  const ActivityRecord entry = plane.activity().front();
  EXPECT_EQ(entry.model_used, "unknown");
  EXPECT_EQ(entry.tokens_in, 0u);
  EXPECT_EQ(plane.plane().decoding->in_use(), 0u);
}

// An entry whose usage was not read says why, so its zero counts are not
// taken for an answer that used none; one whose usage was read says nothing.
TEST_P(ProxyStreamingPaths, AnEntryWhoseUsageWasNotReadSaysWhy) {
  const std::string json = R"({"model":"m-zip","usage":{"prompt_tokens":11,"completion_tokens":22}})";
  struct Row {
    std::string name;
    FakeReply reply;
    std::size_t decoding;  // the memory all decoders may take
    std::optional<std::string_view> note;
    std::uint32_t in = 0;
  };
  const std::vector<Row> rows = {
      {"past the decoding budget", FakeReply::json(200, deflated(json)).header("content-encoding", "gzip"), 1024,
       kUsageOverBudget},
      {"a coding not decoded here", FakeReply::json(200, json).header("content-encoding", "zstd"), 1 << 20,
       kUsageNotDecoded},
      {"compressed and read", FakeReply::json(200, deflated(json)).header("content-encoding", "gzip"), 1 << 20,
       std::nullopt, 11},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DataPlane plane(on_this_path(PlaneOptions{.limits = {.decoding = row.decoding}}));
    plane.upstream().reply_always(row.reply);
    ToolClient tool(plane.port());
    EXPECT_EQ(tool.exchange(make_request(http::verb::post, "/v1/chat/completions", "{}")).result_int(), 200u);
    ASSERT_TRUE(plane.settles_with(1));
    const ActivityRecord entry = plane.activity().front();
    EXPECT_EQ(entry.usage_note, row.note);
    EXPECT_EQ(entry.tokens_in, row.in);
    EXPECT_FALSE(entry.error_message);
  }
}

// Each way an answer can end leaves exactly one entry.
TEST(ProxyStreaming, OneEntryHoweverTheAnswerEnds) {
  struct Ending {
    std::string name;
    FakeReply reply;
    bool tool_leaves = false;
    bool cut_off = true;  // the tool's answer ends without its proper end
    std::optional<std::string> error_message;  // how the entry says the answer broke off
  };
  constexpr auto kReadLimit = 1500ms;
  FakeReply reset = FakeReply::sse({kEvents[0]}, 10ms);
  reset.reset_after_body = true;
  FakeReply quiet = FakeReply::sse({"{}", "{}"}, 10ms);
  quiet.body.back().delay = 2 * kReadLimit;
  const std::vector<Ending> endings = {
      {"end of stream", FakeReply::sse(kEvents, 10ms), false, false},
      {"a stream longer than the read limit", FakeReply::sse(std::vector<std::string>(25, "{}"), 100ms), false,
       false},
      {"upstream reset", reset, false, true,
       "upstream answer cut off after " + std::to_string(kEvents[0].size() + 8) +
           " bytes: Recv failure: Connection reset by peer"},
      {"tool disconnect", FakeReply::sse(std::vector<std::string>(100, "{}"), 100ms), true},
      {"read time-out", quiet, false, true, "upstream answer stalled after 10 bytes: nothing for 1500 ms"},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.name);
    DataPlane plane(PlaneOptions{.client = {.read_timeout = kReadLimit}});
    plane.upstream().reply_always(e.reply);
    const auto started = std::chrono::steady_clock::now();
    ToolClient tool(plane.port());
    tool.send(make_request(http::verb::post, "/v1/chat/completions", R"({"model":"asked"})"));
    EXPECT_EQ(tool.read_head().get().result_int(), 200u);
    beast::error_code ec;
    if (e.tool_leaves) {
      while (tool.body_so_far().empty() && tool.read_some(ec)) {
      }
      tool.close();
      EXPECT_TRUE(plane.upstream().wait_until([](const FakeUpstream& u) { return u.abandoned() == 1; }));
    } else {
      while (tool.read_some(ec)) {
      }
      EXPECT_EQ(static_cast<bool>(ec), e.cut_off) << ec.message();
    }
    ASSERT_TRUE(plane.settles_with(1));
    const ActivityRecord entry = plane.activity().front();
    EXPECT_EQ(entry.status_code, 200u);
    if (e.tool_leaves) {
      // How many events the tool had depends on the machine's pace.
      EXPECT_TRUE(entry.error_message && entry.error_message->starts_with("the tool closed the connection after "))
          << entry.error_message.value_or("no error message");
    } else {
      EXPECT_EQ(entry.error_message, e.error_message);
    }
    EXPECT_EQ(entry.tier_used, "asked");
    EXPECT_LE(entry.latency_ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - started).count());
    EXPECT_LT(entry.latency_ms, 5000u);
    EXPECT_EQ(plane.counters().requests_ok.load(), 1u);
  }
}

// The head, then `parts` of the body at once, then the rest long after any
// test has ended.
FakeReply stalling(FakeReply reply, std::size_t parts) {
  for (std::size_t i = 0; i < reply.body.size(); ++i) reply.body[i].delay = i < parts ? 0ms : 30s;
  return reply;
}

// A tool that goes away before the answer's end (an agent's Escape, an
// SDK's abort) leaves an entry that says so, with the status it was sent
// and the usage it had; the upstream transfer stops at once.
TEST_P(ProxyStreamingPaths, ACancelledAnswerSaysSo) {
  FakeReply split_event = FakeReply::sse({kEvents[0], kEvents[1]}, 0ms);
  split_event.body.push_back({0ms, "data: {\"usage\":", {}});
  split_event.body.push_back({0ms, "{}}\n\n", {}});
  FakeReply sized = FakeReply::text(200, "0123456789");
  sized.body.push_back({0ms, "and the rest", {}});
  struct Row {
    std::string name;
    FakeReply reply;
    std::string read;  // what the tool reads before it closes
    std::string error;
    std::uint32_t tokens_in = 0;
  };
  const std::vector<Row> rows = {
      {"three events of a stream", stalling(FakeReply::sse({kEvents[0], kEvents[1], kEvents[1], kEvents[1]}, 0ms), 3),
       sse_text({kEvents[0], kEvents[1], kEvents[1]}), "the tool closed the connection after 3 of the answer's events",
       25},
      {"a stream before its first event", stalling(FakeReply::sse({kEvents[0]}, 0ms), 0), "",
       "the tool closed the connection after 0 of the answer's events"},
      {"two events and part of a third", stalling(split_event, 3),
       sse_text({kEvents[0], kEvents[1]}) + "data: {\"usage\":",
       "the tool closed the connection after 2 of the answer's events", 25},
      {"ten bytes of a sized answer", stalling(sized, 1), "0123456789",
       "the tool closed the connection after 10 of the answer's bytes"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto recorded = entry_of_a_tool_leaving_after(row.reply, row.read);
    ASSERT_TRUE(recorded);
    const ActivityRecord& entry = recorded->entry;
    EXPECT_EQ(entry.status_code, 200u);
    EXPECT_EQ(entry.error_message, row.error);
    EXPECT_EQ(entry.tokens_in, row.tokens_in);
    EXPECT_EQ(recorded->requests_ok, 1u);
  }
}

// SDKs stop reading at the answer's last part (the openai SDK at "[DONE]",
// Codex at response.completed) and close, often before the upstream has
// ended the body. Such a tool had the whole answer: its entry has no error,
// whatever the upstream still sends. A tool that leaves one event earlier
// cancelled the answer.
TEST_P(ProxyStreamingPaths, AToolThatLeavesAfterTheLastEventHadTheWholeAnswer) {
  const std::string usage = R"({"usage":{"prompt_tokens":12,"completion_tokens":30}})";
  const std::string completed =
      R"({"type":"response.completed","response":{"usage":{"input_tokens":12,"output_tokens":30}}})";
  const std::string message_stop = R"({"type":"message_stop"})";
  const std::string message_delta = R"({"type":"message_delta","usage":{"input_tokens":12,"output_tokens":30}})";
  // The upstream's end of the body, after more bytes or none, comes only
  // once the test has ended.
  const auto ending_late = [](FakeReply reply, std::string late = "") {
    reply.body.push_back({0ms, std::move(late), {}, true});
    return reply;
  };
  FakeReply json = FakeReply::json(200, usage);
  json.framing = FakeReply::Framing::Chunked;
  struct Row {
    std::string name;
    FakeReply reply;
    std::string read;  // what the tool reads before it closes
    std::optional<std::string> error;
  };
  const std::vector<Row> rows = {
      {"[DONE], then a late end", ending_late(FakeReply::sse({usage, "[DONE]"}, 0ms)), sse_text({usage, "[DONE]"}),
       std::nullopt},
      {"response.completed, then a late end", ending_late(FakeReply::sse({completed}, 0ms)), sse_text({completed}),
       std::nullopt},
      {"message_stop, then late bytes", ending_late(FakeReply::sse({message_delta, message_stop}, 0ms), ": ping\n\n"),
       sse_text({message_delta, message_stop}), std::nullopt},
      {"a JSON answer, then a late end", ending_late(json), usage, std::nullopt},
      {"one event before [DONE]", ending_late(FakeReply::sse({usage}, 0ms), sse_text({"[DONE]"})), sse_text({usage}),
       "the tool closed the connection after 1 of the answer's events"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto recorded = entry_of_a_tool_leaving_after(row.reply, row.read);
    ASSERT_TRUE(recorded);
    const ActivityRecord& entry = recorded->entry;
    EXPECT_EQ(entry.status_code, 200u);
    EXPECT_EQ(entry.error_message, row.error);
    EXPECT_EQ(entry.tokens_in, 12u);
    EXPECT_EQ(entry.tokens_out, 30u);
  }
}

INSTANTIATE_TEST_SUITE_P(ProxyStreaming, ProxyStreamingPaths, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Direct" : "Libcurl"; });

}  // namespace
}  // namespace vorn::daemon::proxy_test
