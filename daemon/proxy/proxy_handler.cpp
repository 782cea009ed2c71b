#include "daemon/proxy/proxy_handler.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "core/ascii.hpp"
#include "daemon/http/descriptor_shortage.hpp"
#include "daemon/proxy/activity_capture.hpp"
#include "daemon/proxy/cap_refusal.hpp"
#include "daemon/proxy/data_plane_error.hpp"
#include "daemon/proxy/data_plane_path.hpp"
#include "daemon/proxy/forwarding_rules.hpp"
#include "daemon/proxy/settings_in_request.hpp"
#include "daemon/proxy/user_agent_tools.hpp"

// Coroutines here keep every co_await in a statement of its own, never in a
// condition or next to temporaries: g++ 12 mishandles both.

namespace vorn::daemon {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 9> kHopByHop = {
    "te",         "upgrade",           "trailers", "connection", "keep-alive", "content-length",
    "transfer-encoding", "proxy-authenticate", "proxy-authorization"};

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

// Runs the upstream transfer while watching the tool: a tool that goes away
// stops the transfer at once, which the session sees as `cancelled`. Every
// way out that did not see the transfer end stops it too.
class UpstreamWhileWatched {
 public:
  UpstreamWhileWatched(std::shared_ptr<UpstreamExchange> upstream, Exchange& exchange)
      : upstream_(std::move(upstream)), exchange_(exchange) {
    exchange.watch_peer([weak = std::weak_ptr<UpstreamExchange>(upstream_)] {
      if (auto upstream = weak.lock()) upstream->cancel();
    });
  }
  ~UpstreamWhileWatched() {
    exchange_.stop_watching_peer();
    upstream_->cancel();
  }
  UpstreamWhileWatched(const UpstreamWhileWatched&) = delete;
  UpstreamWhileWatched& operator=(const UpstreamWhileWatched&) = delete;

  UpstreamExchange& operator*() const { return *upstream_; }

 private:
  std::shared_ptr<UpstreamExchange> upstream_;
  Exchange& exchange_;
};

void count_failure(RequestCounters& counters) {
  counters.requests_total.fetch_add(1);
  counters.requests_err.fetch_add(1);
}

void count_answer(RequestCounters& counters, unsigned status) {
  counters.requests_total.fetch_add(1);
  (is_2xx(status) ? counters.requests_ok : counters.requests_err).fetch_add(1);
}

// Adds the names a Connection header's value lists, lower-case: headers
// meant for one hop only.
void add_connection_named(std::string_view list, std::vector<std::string>& names) {
  while (!list.empty()) {
    const std::size_t comma = std::min(list.find(','), list.size());
    const std::string_view name = core::trim_blanks(list.substr(0, comma));
    list.remove_prefix(std::min(comma + 1, list.size()));
    if (!name.empty()) names.push_back(core::ascii_lower(name));
  }
}

std::vector<std::string> connection_named(const RequestHead& request) {
  std::vector<std::string> names;
  for (auto [it, end] = request.equal_range(http::field::connection); it != end; ++it) {
    add_connection_named(it->value(), names);
  }
  return names;
}

std::vector<std::string> connection_named(const HeaderList& answer) {
  std::vector<std::string> names;
  for (const HeaderField& h : answer) {
    if (h.name == "connection") add_connection_named(h.value, names);
  }
  return names;
}

bool is_named(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Every request header in order, every value of a repeated one, without the
// connection's own headers (the fixed ones and those its Connection header
// names), the tool's host and credentials (the placeholder key, in any of
// the credential headers), the expectation that this side has already
// answered, and a no-retain mark, which is the daemon's to set.
HeaderList forwarded_request_headers(const RequestHead& request) {
  HeaderList out;
  // Two more for the credentials and the mark that may go with them.
  out.reserve(static_cast<std::size_t>(std::distance(request.begin(), request.end())) + 2);
  const std::vector<std::string> hop_only = connection_named(request);
  for (const auto& field : request) {
    std::string name = core::ascii_lower(field.name_string());
    if (is_hop_by_hop_request_header(name) || name == "host" || is_credential_header(name) || name == "expect" ||
        name == kNoRetainHeader) {
      continue;
    }
    if (is_named(hop_only, name)) continue;
    if (!is_valid_header_value(field.value())) continue;
    out.push_back({std::move(name), std::string(field.value())});
  }
  return out;
}

// The upstream's header lines that go on to the tool, taken from its head:
// not the connection's own (the fixed ones and those its Connection header
// names).
ResponseHead answer_head(unsigned status, HeaderList upstream_headers) {
  const bool chunked_upstream = std::any_of(upstream_headers.begin(), upstream_headers.end(),
                                            [](const HeaderField& h) { return h.name == "transfer-encoding"; });
  const std::vector<std::string> hop_only = connection_named(upstream_headers);
  std::erase_if(upstream_headers, [&](const HeaderField& h) {
    // A length next to a transfer coding does not describe the bytes that come.
    return is_hop_by_hop_response_header(h.name) || !is_valid_header_value(h.value) ||
           (chunked_upstream && h.name == "content-length") || is_named(hop_only, h.name);
  });
  return ResponseHead{status, std::move(upstream_headers)};
}

// Streams the answer's body to the tool until the upstream ends or either
// side fails; the capture records when this returns at the latest.
asio::awaitable<void> stream_body(UpstreamExchange& upstream, Exchange& exchange, UpstreamExchange::Progress progress,
                                  std::optional<ActivityCapture>& capture, RequestCounters& counters) {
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

namespace {

// The path, or a path under it.
bool is_at_or_under(std::string_view api_path, std::string_view root) {
  return api_path.starts_with(root) && (api_path.size() == root.size() || api_path[root.size()] == '/');
}

}  // namespace

std::string_view upstream_prefix(std::string_view api_path, bool speaks_anthropic) {
  const bool anthropic =
      is_at_or_under(api_path, "/v1/messages") || (speaks_anthropic && is_at_or_under(api_path, "/v1/models"));
  return anthropic ? std::string_view("/anthropic") : std::string_view();
}

bool speaks_anthropic(const RequestHead& request) { return request.find("anthropic-version") != request.end(); }

bool is_hop_by_hop_request_header(std::string_view name) {
  return std::find(kHopByHop.begin(), kHopByHop.end(), name) != kHopByHop.end();
}

bool is_hop_by_hop_response_header(std::string_view name) {
  return name != "content-length" && is_hop_by_hop_request_header(name);
}

namespace {

// The upstream request for the tool's request, its body still to come; or
// the refusal of a key that cannot be put on a header line.
std::expected<UpstreamRequest, ProxyError> upstream_request_for(const DaemonState& state, const Exchange& exchange,
                                                                std::string_view api_path, bool no_retain) {
  const auto [base, key] = state.proxy_config->read(
      [](const ProxyConfig& c) { return std::pair<std::string, std::string>(c.upstream_base, c.api_key); });
  UpstreamRequest request;
  request.method = std::string(exchange.request().method_string());
  request.url = base;
  request.url += upstream_prefix(api_path, speaks_anthropic(exchange.request()));
  request.url += api_path;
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
  if (no_retain) request.headers.push_back({std::string(kNoRetainHeader), "1"});
  return request;
}

// The refusal of a request that got no slot; none for one whose tool left.
std::optional<ProxyError> line_refusal(ConcurrencyLimit::Refusal refusal) {
  using Refusal = ConcurrencyLimit::Refusal;
  switch (refusal) {
    case Refusal::Left: return std::nullopt;
    case Refusal::Stopped: return ProxyError::stopped();
    case Refusal::Closing: return ProxyError::stopping();
    case Refusal::LineFull:
    case Refusal::WaitedTooLong: break;
  }
  return ProxyError::capacity();
}

// The tool's own faults are 4xx, which SDKs do not send again.
ProxyError body_refusal(const BodyError& error) {
  std::string text = "read body: " + error.message();
  switch (error.kind()) {
    case BodyError::Kind::TooLarge: return ProxyError::too_large(std::move(text));
    case BodyError::Kind::Malformed: return ProxyError::bad_request(std::move(text));
    case BodyError::Kind::Connection: break;
  }
  return ProxyError::internal(std::move(text));
}

// Where the day stands when a model request must be refused at the cap;
// none when it may go on.
std::optional<CapStanding> cap_reached(const DaemonState& state, std::string_view api_path) {
  if (!state.daily_cap || !is_model_answer_path(api_path)) return std::nullopt;
  return state.daily_cap->refusal(state.clock->utc_now());
}

// Waits for the answer's head. None when the tool went away first (the
// progress is then `cancelled`) or the upstream ended without a head (the
// progress then holds its failure).
asio::awaitable<std::optional<UpstreamHead>> wait_for_head(UpstreamExchange& upstream,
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

// The tool named by the request's address, else by its User-Agent (the
// last one, as for every fact read from repeated headers).
std::optional<std::string> tool_of(const DataPlanePath& path, const RequestHead& request) {
  if (path.tool_id) return std::string(*path.tool_id);
  std::string_view user_agent;
  for (auto [it, end] = request.equal_range(http::field::user_agent); it != end; ++it) user_agent = it->value();
  const auto tool = tool_of_user_agent(user_agent);
  return tool ? std::optional<std::string>(*tool) : std::nullopt;
}

// Model answers only: other answers make no entry.
bool is_recorded(const DataPlaneState& plane, const DataPlanePath& path) {
  return plane.state.activity && is_model_answer_path(path.api_path);
}

// The answer's routing facts. Without a tier from the answer, the entry's
// is the model the upstream was sent.
RoutingHeaders entry_facts(const HeaderList& answer_headers, const RequestFacts& request) {
  RoutingHeaders facts = RoutingHeaders::from_headers(answer_headers);
  const bool names_tier = std::any_of(answer_headers.begin(), answer_headers.end(),
                                      [](const HeaderField& h) { return h.name == "x-vorn-tier-used"; });
  if (!names_tier && request.sent_model) facts.tier_used = *request.sent_model;
  return facts;
}

// The answer's capture. Its cost counts toward the day from here, before its
// slot is given back, so the requests admitted after see it.
std::optional<ActivityCapture> capture_for(const DataPlaneState& plane, const DataPlanePath& path,
                                           const UpstreamHead& head, unsigned status, RequestFacts request,
                                           Clock::time_point start) {
  if (!is_recorded(plane, path)) return std::nullopt;
  RoutingHeaders facts = entry_facts(head.headers, request);
  UnsettledCost cost =
      plane.state.daily_cap ? plane.state.daily_cap->count_from_head(facts.cost_usd) : UnsettledCost{};
  return std::optional<ActivityCapture>(std::in_place, std::move(facts), start, static_cast<std::uint16_t>(status),
                                        plane.state.activity, AnswerForm::of(head.headers), plane.decoding,
                                        std::move(request), std::move(cost));
}

// The entry of a model request the data plane answered with an error of
// its own: its tool, the status and the message the tool got, no spend.
void record_own_error(const DataPlaneState& plane, const DataPlanePath& path, RequestFacts request,
                      Clock::time_point start, unsigned status, std::string message) {
  if (!is_recorded(plane, path)) return;
  RoutingHeaders facts = entry_facts({}, request);
  ActivityCapture(std::move(facts), start, static_cast<std::uint16_t>(status), plane.state.activity, {}, nullptr,
                  std::move(request))
      .fail(std::move(message));
}

// The answer to a request the data plane refuses or fails itself, with its
// entry.
Response own_error(const DataPlaneState& plane, const DataPlanePath& path, RequestFacts request,
                   Clock::time_point start, const ProxyError& error) {
  record_own_error(plane, path, std::move(request), start, static_cast<unsigned>(error.status()), error.message());
  return error.into_response();
}

Response refused_at_cap(const DataPlaneState& plane, const DataPlanePath& path, RequestFacts request,
                        Clock::time_point start, const CapStanding& reached) {
  count_failure(*plane.state.counters);
  Response answer = cap_refusal(reached, path.api_path);
  record_own_error(plane, path, std::move(request), start, answer.result_int(), cap_reached_message(reached));
  return answer;
}

// Puts the chosen tier in the body when the request names a Vorn tier, and
// says what was asked and sent. The body is read for its model only for an
// entry or a choice, and copied only when it changes.
RequestFacts apply_tier_choice(std::string& body, bool makes_entry, std::optional<std::string_view> chosen,
                               std::optional<std::string> tool) {
  RequestFacts facts{std::move(tool), std::nullopt, std::nullopt};
  if (!makes_entry && !chosen) return facts;
  facts.requested_model = requested_model(body);
  facts.sent_model = facts.requested_model;
  if (!chosen || !facts.requested_model) return facts;
  if (std::optional<std::string> spliced = body_with_tier(body, *facts.requested_model, *chosen)) {
    body = std::move(*spliced);
    facts.sent_model = std::string(*chosen);
  }
  return facts;
}

}  // namespace

// g++ 12 misreads asio's recycling frame allocator in this coroutine's
// clean-up path as a mismatched new/delete pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<Reply> proxy_handler(const DataPlaneState& plane, Exchange& exchange) {
  const DaemonState& state = plane.state;
  RequestCounters& counters = *state.counters;
  const std::optional<DataPlanePath> path = parse_data_plane_path(exchange.path());
  if (!path) co_return ProxyError::not_found(std::string(exchange.path())).into_response();
  // The data plane's own errors make entries timed from here.
  const Clock::time_point arrived = Clock::now();
  std::optional<std::string> tool = tool_of(*path, exchange.request());
  const auto refuse = [&](const ProxyError& error) { return own_error(plane, *path, {tool}, arrived, error); };
  if (state.proxy_state->get() == ProxyState::Stopped) co_return refuse(ProxyError::stopped());
  std::optional<CapStanding> reached = cap_reached(state, path->api_path);
  if (reached) co_return refused_at_cap(plane, *path, {tool}, arrived, *reached);
  // Beyond the concurrent limit a request waits its turn; one whose tool
  // goes away meanwhile leaves its place and gets no answer. A stop of the
  // proxy or the daemon answers the whole line at once.
  const std::function<bool()> tool_left = [&exchange] { return exchange.peer_left(); };
  auto permit = co_await plane.limit->acquire(tool_left);
  if (!permit) {
    const std::optional<ProxyError> refusal = line_refusal(permit.error());
    if (!refusal) {
      exchange.abort();
      co_return std::nullopt;
    }
    co_return refuse(*refusal);
  }
  // One that waited past a stop of the proxy is refused as a later one is.
  if (state.proxy_state->get() == ProxyState::Stopped) co_return refuse(ProxyError::stopped());
  // Checked again once its turn came: the cost of an answer whose head came
  // meanwhile may have reached the cap. A cost counts from its answer's
  // head, before the slot is given back, so past this point only requests
  // already sent upstream (no more than the concurrent limit of them) can
  // take the day's spend past the cap.
  reached = cap_reached(state, path->api_path);
  if (reached) co_return refused_at_cap(plane, *path, {tool}, arrived, *reached);

  // The settings as they are now, read once: a change saved meanwhile
  // applies from the next request on.
  const std::shared_ptr<const manifest::Settings> settings = state.settings->current();
  auto request = upstream_request_for(state, exchange, path->api_path, asks_no_retain(*settings, tool));
  if (!request) co_return refuse(request.error());

  InFlight in_flight(counters);
  auto body = co_await exchange.read_body(kRequestBodyLimit);
  if (!body) {
    count_failure(counters);
    co_return refuse(body_refusal(body.error()));
  }
  counters.bytes_in.fetch_add(body->size());
  const std::optional<std::string_view> chosen = chosen_tier(*settings, tool);
  RequestFacts request_facts = apply_tier_choice(*body, is_model_answer_path(path->api_path), chosen, std::move(tool));
  request->body = std::move(*body);

  const std::string url = request->url;
  const Clock::time_point start = Clock::now();
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  UpstreamWhileWatched upstream(plane.client->start(std::move(*request), executor), exchange);

  UpstreamExchange::Progress progress;
  std::optional<UpstreamHead> head = co_await wait_for_head(*upstream, progress);
  if (progress.cancelled) {
    // Nobody is left to answer; the request leaves no count behind.
    exchange.abort();
    co_return std::nullopt;
  }
  if (!head) {
    count_failure(counters);
    // The daemon's own shortage, not the upstream's fault: the tool may try
    // again shortly, and the log says so.
    if (progress.no_descriptors) log_descriptor_shortage();
    const ProxyError failure = progress.no_descriptors
                                   ? ProxyError::no_descriptors()
                                   : ProxyError::upstream(fmt::format("send to {}: {}", url, progress.error));
    co_return own_error(plane, *path, std::move(request_facts), arrived, failure);
  }

  const unsigned status = head->status >= 100 && head->status <= 999 ? head->status : 502;
  std::optional<ActivityCapture> capture = capture_for(plane, *path, *head, status, std::move(request_facts), start);
  count_answer(counters, status);
  in_flight.release();
  permit->release();

  // The body bytes that came with the head leave in the same write; so does
  // the end of a body that came whole, recorded by the time the tool has it.
  const bool whole = progress.ended && progress.error.empty();
  if (capture) {
    if (whole) {
      capture->finish(progress.body);
    } else {
      capture->on_chunk(progress.body);
    }
  }
  ResponseHead answer = answer_head(status, std::move(head->headers));
  const core::Status head_written = co_await exchange.write_head(std::move(answer), progress.body, whole);
  if (!head_written) {
    if (capture) capture->tool_left();
    exchange.abort();
    co_return std::nullopt;
  }
  if (capture) capture->sent();
  counters.bytes_out.fetch_add(progress.body.size());
  if (whole) co_return std::nullopt;
  progress.body.clear();
  co_await stream_body(*upstream, exchange, std::move(progress), capture, counters);
  co_return std::nullopt;
}

#pragma GCC diagnostic pop

}  // namespace vorn::daemon
