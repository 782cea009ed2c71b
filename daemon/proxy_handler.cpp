#include "daemon/proxy_handler.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <cctype>
#include <optional>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "daemon/activity_capture.hpp"
#include "daemon/data_plane_error.hpp"

// Coroutines here keep every co_await in a statement of its own, never in a
// condition or next to temporaries: g++ 12 mishandles both.

namespace vorn::daemon {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 9> kHopByHop = {
    "te",         "upgrade",           "trailers", "connection", "keep-alive", "content-length",
    "transfer-encoding", "proxy-authenticate", "proxy-authorization"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_2xx(unsigned status) { return status >= 200 && status <= 299; }

// Holds one count of `in_flight` and gives it back once.
class InFlight {
 public:
  explicit InFlight(RequestCounters& counters) : counters_(&counters) { counters.in_flight.fetch_add(1); }
  ~InFlight() { release(); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  void release() {
    if (counters_) std::exchange(counters_, nullptr)->release_in_flight();
  }

 private:
  RequestCounters* counters_;
};

// Stops the upstream transfer on every way out that did not see it end.
struct CancelOnExit {
  std::shared_ptr<UpstreamExchange> upstream;
  ~CancelOnExit() { upstream->cancel(); }
};

void count_failure(RequestCounters& counters) {
  counters.requests_total.fetch_add(1);
  counters.requests_err.fetch_add(1);
}

void count_answer(RequestCounters& counters, unsigned status) {
  counters.requests_total.fetch_add(1);
  (is_2xx(status) ? counters.requests_ok : counters.requests_err).fetch_add(1);
}

// Every request header in order, every value of a repeated one, without the
// connection's own headers, the tool's host and credentials, and the
// expectation that this side has already answered.
HeaderList forwarded_request_headers(const RequestHead& request) {
  HeaderList out;
  for (const auto& field : request) {
    std::string name = lower(field.name_string());
    if (is_hop_by_hop_request_header(name) || name == "host" || name == "authorization" || name == "expect") continue;
    if (!is_valid_header_value(field.value())) continue;
    out.push_back({std::move(name), std::string(field.value())});
  }
  return out;
}

ResponseHead answer_head(unsigned status, const HeaderList& upstream_headers) {
  ResponseHead head;
  head.result(status);
  const bool chunked_upstream = std::any_of(upstream_headers.begin(), upstream_headers.end(),
                                            [](const HeaderField& h) { return h.name == "transfer-encoding"; });
  for (const auto& h : upstream_headers) {
    if (is_hop_by_hop_response_header(h.name) || !is_valid_header_value(h.value)) continue;
    // A length next to a transfer coding does not describe the bytes that come.
    if (chunked_upstream && h.name == "content-length") continue;
    head.insert(h.name, h.value);
  }
  return head;
}

enum class Waited { Upstream, ToolGone };

asio::awaitable<Waited> wait_for_upstream_or_tool(UpstreamExchange& upstream, Exchange& exchange) {
  const auto which = co_await (upstream.wait() || exchange.peer_gone());
  co_return which.index() == 0 ? Waited::Upstream : Waited::ToolGone;
}

// Streams the answer's body to the tool until the upstream ends or either
// side fails; the capture records when this returns at the latest.
asio::awaitable<void> stream_body(UpstreamExchange& upstream, Exchange& exchange, UpstreamExchange::Progress progress,
                                  std::optional<ActivityCapture>& capture, RequestCounters& counters) {
  for (;;) {
    if (!progress.body.empty()) {
      if (capture) capture->on_chunk(progress.body);
      const core::Status written = co_await exchange.write_body(progress.body);
      if (!written) {
        exchange.abort();
        co_return;
      }
      counters.bytes_out.fetch_add(progress.body.size());
    }
    if (progress.ended) {
      if (capture) capture->record();
      if (progress.error.empty()) {
        co_await exchange.finish();
      } else {
        exchange.abort();
      }
      co_return;
    }
    const Waited waited = co_await wait_for_upstream_or_tool(upstream, exchange);
    if (waited == Waited::ToolGone) {
      exchange.abort();
      co_return;
    }
    upstream.take(progress);
  }
}

}  // namespace

std::string_view upstream_path(std::string_view path) {
  return path == "/v1/messages" ? std::string_view("/anthropic/v1/messages") : path;
}

bool is_hop_by_hop_request_header(std::string_view name) {
  return std::find(kHopByHop.begin(), kHopByHop.end(), name) != kHopByHop.end();
}

bool is_hop_by_hop_response_header(std::string_view name) {
  return name != "content-length" && is_hop_by_hop_request_header(name);
}

bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

namespace {

// The upstream request for the tool's request, its body still to come; or
// the refusal of a key that cannot be put on a header line.
std::expected<UpstreamRequest, ProxyError> upstream_request_for(const DaemonState& state, const Exchange& exchange) {
  const auto [base, key] = state.proxy_config->read(
      [](const ProxyConfig& c) { return std::pair<std::string, std::string>(c.upstream_base, c.api_key); });
  UpstreamRequest request;
  request.method = std::string(exchange.request().method_string());
  request.url = base;
  request.url += upstream_path(exchange.path());
  if (const auto query = exchange.query()) {
    request.url += '?';
    request.url += *query;
  }
  request.headers = forwarded_request_headers(exchange.request());
  if (!key.empty()) {
    std::string credentials = "Bearer " + key;
    if (!is_valid_header_value(credentials)) return std::unexpected(ProxyError::internal("invalid api key bytes"));
    request.headers.push_back({"authorization", std::move(credentials)});
  }
  return request;
}

// Waits for the answer's head, watching the tool meanwhile. None when the
// tool went away first; the progress then holds the upstream's failure if
// it ended without a head.
asio::awaitable<std::optional<UpstreamHead>> wait_for_head(UpstreamExchange& upstream, Exchange& exchange,
                                                           UpstreamExchange::Progress& progress, bool& tool_gone) {
  for (;;) {
    upstream.take(progress);
    if (progress.head) {
      std::optional<UpstreamHead> head = std::move(progress.head);
      progress.head.reset();
      co_return head;
    }
    if (progress.ended) co_return std::nullopt;
    const Waited waited = co_await wait_for_upstream_or_tool(upstream, exchange);
    if (waited == Waited::ToolGone) {
      tool_gone = true;
      co_return std::nullopt;
    }
  }
}

std::optional<ActivityCapture> capture_for(const DaemonState& state, const UpstreamHead& head, unsigned status,
                                           const std::optional<std::string>& asked_model, Clock::time_point start) {
  if (!state.activity) return std::nullopt;
  RoutingHeaders facts = RoutingHeaders::from_headers(head.headers);
  const bool names_tier = std::any_of(head.headers.begin(), head.headers.end(),
                                      [](const HeaderField& h) { return h.name == "x-vorn-tier-used"; });
  if (!names_tier && asked_model) facts.tier_used = *asked_model;
  return std::optional<ActivityCapture>(std::in_place, std::move(facts), start, static_cast<std::uint16_t>(status),
                                        state.activity);
}

}  // namespace

// g++ 12 misreads asio's recycling frame allocator in this coroutine's
// clean-up path as a mismatched new/delete pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Reply> proxy_handler(const DataPlaneState& plane, Exchange& exchange) {
  const DaemonState& state = plane.state;
  RequestCounters& counters = *state.counters;
  if (state.proxy_state->get() == ProxyState::Stopped) co_return ProxyError::stopped().into_response();
  std::optional<ConcurrencyLimit::Permit> permit = plane.limit->try_acquire();
  if (!permit) co_return ProxyError::capacity().into_response();

  auto request = upstream_request_for(state, exchange);
  if (!request) co_return request.error().into_response();

  InFlight in_flight(counters);
  auto body = co_await exchange.read_body(kRequestBodyLimit);
  if (!body) {
    count_failure(counters);
    co_return ProxyError::internal("read body: " + body.error().message()).into_response();
  }
  counters.bytes_in.fetch_add(body->size());
  const std::optional<std::string> asked_model = requested_model(*body);
  request->body = std::move(*body);

  const std::string url = request->url;
  const Clock::time_point start = Clock::now();
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  CancelOnExit upstream{plane.client->start(std::move(*request), executor)};

  UpstreamExchange::Progress progress;
  bool tool_gone = false;
  const std::optional<UpstreamHead> head = co_await wait_for_head(*upstream.upstream, exchange, progress, tool_gone);
  if (tool_gone) {
    // Nobody is left to answer; the request leaves no count behind.
    exchange.abort();
    co_return std::nullopt;
  }
  if (!head) {
    count_failure(counters);
    co_return ProxyError::upstream(fmt::format("send to {}: {}", url, progress.error)).into_response();
  }

  const unsigned status = head->status >= 100 && head->status <= 999 ? head->status : 502;
  std::optional<ActivityCapture> capture = capture_for(state, *head, status, asked_model, start);
  count_answer(counters, status);
  in_flight.release();
  permit.reset();

  ResponseHead answer = answer_head(status, head->headers);
  const core::Status head_written = co_await exchange.write_head(std::move(answer));
  if (!head_written) {
    exchange.abort();
    co_return std::nullopt;
  }
  co_await stream_body(*upstream.upstream, exchange, std::move(progress), capture, counters);
  co_return std::nullopt;
}

#pragma GCC diagnostic pop

}  // namespace vorn::daemon
