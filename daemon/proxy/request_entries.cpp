/*
 * Makes the activity entries of data-plane requests and the answers that go with the data plane's
 * own errors. An upstream answer passes through capture_for, which returns a live capture for the
 * handler to stream through. Refusals and failures pass through own_error or refused_at_cap, which
 * record a finished entry and return the response. Both ways share the is_recorded gate and take
 * their tier from entry_facts.
 */
#include "daemon/proxy/request_entries.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "daemon/proxy/cap_refusal.hpp"

namespace vorn::daemon {
namespace {

// The entry of a model request the data plane answered with an error of
// its own.
void record_own_error(const DataPlaneState& plane, const DataPlanePath& path, RequestFacts request,
                      PlaneClock::time_point start, unsigned status, std::string message) {
  if (!is_recorded(plane, path)) return;
  // No upstream headers exist here, so the tier can come only from the request. It is read before
  // the request is moved into the capture below.
  RoutingHeaders facts = entry_facts({}, request);
  ActivityCapture(std::move(facts), start, static_cast<std::uint16_t>(status), plane.state.activity, {}, nullptr,
                  std::move(request))
      .fail(std::move(message));
}

}  // namespace

bool is_recorded(const DataPlaneState& plane, const DataPlanePath& path) {
  return plane.state.activity && is_model_answer_path(path.api_path);
}

RoutingHeaders entry_facts(const HeaderList& answer_headers, const RequestFacts& request) {
  RoutingHeaders facts = RoutingHeaders::from_headers(answer_headers);
  // The header's presence decides, whatever its value, and its name is matched in lower case.
  const bool names_tier = std::any_of(answer_headers.begin(), answer_headers.end(),
                                      [](const HeaderField& h) { return h.name == "x-vorn-tier-used"; });
  if (!names_tier && request.sent_model) facts.tier_used = *request.sent_model;
  return facts;
}

std::optional<ActivityCapture> capture_for(const DataPlaneState& plane, const DataPlanePath& path,
                                           const UpstreamHead& head, unsigned status, RequestFacts request,
                                           PlaneClock::time_point start) {
  if (!is_recorded(plane, path)) return std::nullopt;
  RoutingHeaders facts = entry_facts(head.headers, request);
  // The cost is counted before the facts are moved into the capture, which then owns the unsettled
  // cost. Without a daily cap an empty one stands in.
  UnsettledCost cost =
      plane.state.daily_cap ? plane.state.daily_cap->count_from_head(facts.cost_usd) : UnsettledCost{};
  return std::optional<ActivityCapture>(std::in_place, std::move(facts), start, static_cast<std::uint16_t>(status),
                                        plane.state.activity, AnswerForm::of(head.headers), plane.decoding,
                                        std::move(request), std::move(cost));
}

Response own_error(const DataPlaneState& plane, const DataPlanePath& path, RequestFacts request,
                   PlaneClock::time_point start, const ProxyError& error) {
  // Request counters are left alone here, unlike in refused_at_cap: the handler counts a failed
  // send or body read itself.
  record_own_error(plane, path, std::move(request), start, static_cast<unsigned>(error.status()), error.message());
  return error.into_response();
}

Response refused_at_cap(const DataPlaneState& plane, const DataPlanePath& path, RequestFacts request,
                        PlaneClock::time_point start, const CapStanding& reached) {
  RequestCounters& counters = *plane.state.counters;
  counters.requests_total.fetch_add(1);
  counters.requests_err.fetch_add(1);
  // The answer is built first because the entry takes its status from it.
  Response answer = cap_refusal(reached, path.api_path);
  record_own_error(plane, path, std::move(request), start, answer.result_int(), cap_reached_message(reached));
  return answer;
}

}  // namespace vorn::daemon
