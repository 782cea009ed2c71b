#include "daemon/proxy/proxy_handler.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "daemon/http/descriptor_shortage.hpp"
#include "daemon/proxy/activity_capture.hpp"
#include "daemon/proxy/answer_stream.hpp"
#include "daemon/proxy/data_plane_error.hpp"
#include "daemon/proxy/data_plane_path.hpp"
#include "daemon/proxy/forwarded_answer.hpp"
#include "daemon/proxy/forwarded_request.hpp"
#include "daemon/proxy/request_admission.hpp"
#include "daemon/proxy/request_entries.hpp"
#include "daemon/proxy/settings_in_request.hpp"
#include "daemon/proxy/user_agent_tools.hpp"

// Coroutines here keep every co_await in a statement of its own, never in a
// condition or next to temporaries: g++ 12 mishandles both.

namespace vorn::daemon {
namespace {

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
  (status >= 200 && status <= 299 ? counters.requests_ok : counters.requests_err).fetch_add(1);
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

// One request on its way: what every step after the path reads, and the
// answers of the steps that end it early.
struct Forwarding {
  const DataPlaneState& plane;
  Exchange& exchange;
  const DataPlanePath& path;
  // The data plane's own errors make entries timed from here.
  PlaneClock::time_point arrived = PlaneClock::now();
  std::optional<std::string> tool = tool_of(path, exchange.request());

  RequestCounters& counters() const { return *plane.state.counters; }

  Response refuse(const ProxyError& error) const { return own_error(plane, path, {tool}, arrived, error); }
  Response hold_back(const Holdback& why) const {
    if (const auto* error = std::get_if<ProxyError>(&why)) return refuse(*error);
    return refused_at_cap(plane, path, {tool}, arrived, std::get<CapStanding>(why));
  }
};

// Beyond the concurrent limit a request waits its turn (one below it takes
// a free slot without waiting); one whose tool goes away meanwhile leaves
// its place. A stop of the proxy or the daemon answers the whole line at
// once.
asio::awaitable<std::expected<ConcurrencyLimit::Permit, ConcurrencyLimit::Refusal>> wait_turn(
    const Forwarding& request) {
  Exchange& exchange = request.exchange;
  const std::function<bool()> tool_left = [&exchange] { return exchange.peer_left(); };
  co_return co_await request.plane.limit->acquire(tool_left);
}

// The upstream request, with the request's settings. The target is
// prepared once for each configuration.
struct Prepared {
  UpstreamRequest request;
  std::shared_ptr<const manifest::Settings> settings;
  std::shared_ptr<const UpstreamTarget> target;
};

std::expected<Prepared, ProxyError> prepare_upstream_request(const Forwarding& request,
                                                             std::shared_ptr<const manifest::Settings> settings) {
  const DaemonState& state = request.plane.state;
  std::shared_ptr<const UpstreamTarget> target =
      state.proxy_config->read([&](const ProxyConfig& c) { return request.plane.targets->current(c); });
  const Exchange& exchange = request.exchange;
  auto upstream = upstream_request_for(*target, exchange.request(), request.path.api_path, exchange.query(),
                                       asks_no_retain(*settings, request.tool));
  if (!upstream) return std::unexpected(upstream.error());
  return Prepared{std::move(*upstream), std::move(settings), std::move(target)};
}

// Sends the request and answers the tool from the upstream's answer as it
// comes; the slot and the in-flight count go back once its head is in.
asio::awaitable<Reply> forward_upstream(const Forwarding& request, const UpstreamTarget& target,
                               UpstreamRequest upstream_request, RequestFacts facts, ConcurrencyLimit::Permit& permit,
                               InFlight& in_flight) {
  const DataPlaneState& plane = request.plane;
  Exchange& exchange = request.exchange;
  RequestCounters& counters = request.counters();
  const PlaneClock::time_point start = PlaneClock::now();
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  UpstreamWhileWatched upstream(plane.client->start(std::move(upstream_request), executor), exchange);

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
    const std::string url =
        upstream_url_text(target, exchange.request(), request.path.api_path, exchange.query());
    const ProxyError failure = progress.no_descriptors
                                   ? ProxyError::no_descriptors()
                                   : ProxyError::upstream(fmt::format("send to {}: {}", url, progress.error));
    co_return own_error(plane, request.path, std::move(facts), request.arrived, failure);
  }

  const unsigned status = answer_status(head->status);
  std::optional<ActivityCapture> capture = capture_for(plane, request.path, *head, status, std::move(facts), start);
  count_answer(counters, status);
  in_flight.release();
  permit.release();
  co_await send_answer(*upstream, exchange, answer_head(status, std::move(head->headers)), std::move(progress), capture,
                       counters);
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<Reply> proxy_handler(const DataPlaneState& plane, Exchange& exchange) {
  const std::optional<DataPlanePath> path = parse_data_plane_path(exchange.path());
  if (!path) co_return ProxyError::not_found(std::string(exchange.path())).into_response();
  Forwarding request{plane, exchange, *path};
  // The settings as they are now, read once for every step: a change saved
  // meanwhile applies from the next request on (or from the end of this
  // one's wait for its turn).
  std::shared_ptr<const manifest::Settings> settings = plane.state.settings->current();
  if (const std::optional<Holdback> held = holdback(plane.state, *settings, path->api_path)) {
    co_return request.hold_back(*held);
  }

  std::expected<ConcurrencyLimit::Permit, ConcurrencyLimit::Refusal> permit =
      std::unexpected(ConcurrencyLimit::Refusal::LineFull);
  bool waited = false;
  if (std::optional<ConcurrencyLimit::Permit> free = plane.limit->try_acquire()) {
    permit = std::move(*free);
  } else {
    waited = true;
    auto turn = co_await wait_turn(request);
    permit = std::move(turn);
  }
  if (!permit) {
    const std::optional<ProxyError> refusal = line_refusal(permit.error());
    if (!refusal) {
      exchange.abort();
      co_return std::nullopt;
    }
    co_return request.refuse(*refusal);
  }
  // Looked at again once its turn came after a wait (one that took a free
  // slot was looked at just before, without waiting in between): a stop
  // meanwhile refuses it as a later request is refused, and the cost of an
  // answer whose head came meanwhile may have reached the cap. A cost counts
  // from its answer's head, before the slot is given back, so past this
  // point only requests already sent upstream (no more than the concurrent
  // limit of them) can take the day's spend past the cap.
  if (waited) {
    settings = plane.state.settings->current();
    if (const std::optional<Holdback> held = holdback(plane.state, *settings, path->api_path)) {
      co_return request.hold_back(*held);
    }
  }

  auto prepared = prepare_upstream_request(request, std::move(settings));
  if (!prepared) co_return request.refuse(prepared.error());

  InFlight in_flight(request.counters());
  std::expected<std::string, BodyError> body = std::unexpected(BodyError(BodyError::Kind::Connection, ""));
  if (std::optional<std::string> at_hand = exchange.body_at_hand(kRequestBodyLimit)) {
    body = std::move(*at_hand);
  } else {
    auto read = co_await exchange.read_body(kRequestBodyLimit);
    body = std::move(read);
  }
  if (!body) {
    count_failure(request.counters());
    co_return request.refuse(body_refusal(body.error()));
  }
  request.counters().bytes_in.fetch_add(body->size());
  const std::optional<std::string_view> chosen = chosen_tier(*prepared->settings, request.tool);
  RequestFacts facts = apply_tier_choice(*body, is_model_answer_path(path->api_path), chosen, std::move(request.tool));
  prepared->request.body = std::move(*body);
  co_return co_await forward_upstream(request, *prepared->target, std::move(prepared->request), std::move(facts), *permit,
                             in_flight);
}

}  // namespace vorn::daemon
