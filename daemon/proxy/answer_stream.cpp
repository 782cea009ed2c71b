#include "daemon/proxy/answer_stream.hpp"

#include <utility>

// Coroutines here keep every co_await in a statement of its own, never in a
// condition or next to temporaries: g++ 12 mishandles both.

namespace vorn::daemon {
namespace {

// Streams the answer's body to the tool until the upstream ends or either
// side fails.
boost::asio::awaitable<void> stream_body(UpstreamExchange& upstream, Exchange& exchange,
                                         UpstreamExchange::Progress progress, std::optional<ActivityCapture>& capture,
                                         RequestCounters& counters) {
  for (;;) {
    if (progress.cancelled) {
      // The tool went away; what came meanwhile still counts for usage.
      if (capture) {
        capture->on_chunk(progress.body);
        capture->tool_left();
      }
      exchange.abort();
      co_return;
    }
    if (!progress.body.empty()) {
      // Last bytes that came with a clean end are recorded before the tool
      // has them, as an answer that came whole is.
      if (capture && progress.ended && progress.error.empty()) {
        capture->finish(progress.body);
      } else if (capture) {
        capture->on_chunk(progress.body);
      }
      const core::Status written = co_await exchange.write_body(progress.body);
      if (!written) {
        if (capture) capture->tool_left();
        exchange.abort();
        co_return;
      }
      if (capture) capture->sent();
      counters.bytes_out.fetch_add(progress.body.size());
    }
    if (progress.ended) {
      // An answer that broke off keeps the status the tool was sent, and its
      // entry says what happened.
      if (capture && progress.error.empty()) capture->record();
      if (capture && !progress.error.empty()) capture->fail(progress.error);
      if (progress.error.empty()) {
        co_await exchange.finish();
      } else {
        exchange.abort();
      }
      co_return;
    }
    co_await upstream.wait();
    upstream.take(progress);
  }
}

}  // namespace

boost::asio::awaitable<std::optional<UpstreamHead>> wait_for_head(UpstreamExchange& upstream,
                                                                  UpstreamExchange::Progress& progress) {
  for (;;) {
    upstream.take(progress);
    if (progress.cancelled) co_return std::nullopt;
    if (progress.head) {
      std::optional<UpstreamHead> head = std::move(progress.head);
      progress.head.reset();
      co_return head;
    }
    if (progress.ended) co_return std::nullopt;
    co_await upstream.wait();
  }
}

boost::asio::awaitable<void> send_answer(UpstreamExchange& upstream, Exchange& exchange, ResponseHead head,
                                         UpstreamExchange::Progress progress, std::optional<ActivityCapture>& capture,
                                         RequestCounters& counters) {
  const bool whole = progress.ended && progress.error.empty();
  if (capture) {
    if (whole) {
      capture->finish(progress.body);
    } else {
      capture->on_chunk(progress.body);
    }
  }
  const core::Status head_written = co_await exchange.write_head(std::move(head), progress.body, whole);
  if (!head_written) {
    if (capture) capture->tool_left();
    exchange.abort();
    co_return;
  }
  if (capture) capture->sent();
  counters.bytes_out.fetch_add(progress.body.size());
  if (whole) co_return;
  progress.body.clear();
  co_await stream_body(upstream, exchange, std::move(progress), capture, counters);
}

}  // namespace vorn::daemon
