// The benchmark's upstream: the test suite's fake upstream with three
// answers. POST /v1/chat/completions gets a JSON answer of about 1 KiB; POST
// /v1/responses gets an event stream whose events carry the monotonic time
// at which they were written, so a reader can tell how late each arrived;
// POST /v1/completions gets a short event stream, a millisecond between
// events, shaped like a model's streamed answer (model and usage first, text
// deltas, final usage).
//
//   vorn-bench-upstream PORT_FILE [THREADS]
//
// Writes the port it listens on to PORT_FILE, then serves until stdin closes.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "tests/kit/fake_upstream.hpp"

namespace {

using vorn::testkit::FakeReply;
using vorn::testkit::FakeRequest;

constexpr int kEvents = 40;
constexpr std::chrono::milliseconds kEventGap{25};

std::string chat_answer() {
  std::string content(900, 'x');
  return fmt::format(
      R"({{"id":"chatcmpl-1","object":"chat.completion","model":"vorn-fast-1","choices":[{{"index":0,)"
      R"("message":{{"role":"assistant","content":"{}"}},"finish_reason":"stop"}}],)"
      R"("usage":{{"prompt_tokens":512,"completion_tokens":200,"total_tokens":712}}}})",
      content);
}

long long monotonic_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

FakeReply event_stream() {
  FakeReply reply;
  reply.headers = {{"content-type", "text/event-stream"}, {"x-vorn-tier-used", "vorn-fast"}};
  reply.framing = FakeReply::Framing::Chunked;
  for (int i = 0; i < kEvents; ++i) {
    reply.body.push_back({i == 0 ? std::chrono::milliseconds(0) : kEventGap, {}, [i] {
                            return fmt::format("data: {{\"i\":{},\"t\":{}}}\n\n", i, monotonic_nanos());
                          }});
  }
  reply.body.push_back({kEventGap, "data: [DONE]\n\n", {}});
  return reply;
}

constexpr int kQuickDeltas = 14;
constexpr std::chrono::milliseconds kQuickGap{1};

FakeReply quick_stream() {
  FakeReply reply;
  reply.headers = {{"content-type", "text/event-stream"}, {"x-vorn-tier-used", "vorn-fast"}};
  reply.framing = FakeReply::Framing::Chunked;
  const auto event = [&](std::string data) { reply.body.push_back({kQuickGap, "data: " + data + "\n\n", {}}); };
  event(R"({"type":"start","message":{"id":"msg-1","model":"vorn-fast-1","usage":{"input_tokens":512,"output_tokens":1}}})");
  for (int i = 0; i < kQuickDeltas; ++i) {
    event(fmt::format(R"({{"type":"delta","index":{},"delta":{{"text":"{}"}}}})", i, std::string(40, 'x')));
  }
  event(R"({"type":"stop","usage":{"output_tokens":200}})");
  event("[DONE]");
  return reply;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vorn-bench-upstream PORT_FILE [THREADS]\n");
    return 2;
  }
  const int threads = argc > 2 ? std::stoi(argv[2]) : 2;
  vorn::testkit::FakeUpstream upstream(vorn::testkit::FakeUpstream::Options{.threads = threads, .record_requests = false});
  const std::string chat = chat_answer();
  upstream.set_handler([&chat](const FakeRequest& r) {
    if (r.target.starts_with("/v1/responses")) return event_stream();
    if (r.target.starts_with("/v1/completions")) return quick_stream();
    return FakeReply::json(200, chat).header("x-vorn-tier-used", "vorn-fast").header("x-vorn-cost-usd", "0.0004");
  });
  {
    std::ofstream out(argv[1]);
    out << upstream.port() << "\n";
  }
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
