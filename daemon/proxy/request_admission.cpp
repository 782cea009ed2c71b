/*
 * Judges whether a request may go upstream, and turns a lost turn or an unread body into the error
 * to answer. Each function hands its verdict back and sends nothing itself. The handler asks
 * holdback before the request takes a slot and again after a wait.
 */
#include "daemon/proxy/request_admission.hpp"

#include <string>
#include <utility>

#include "daemon/proxy/data_plane_path.hpp"

namespace vorn::daemon {

std::optional<Holdback> holdback(const DaemonState& state, const manifest::Settings& settings,
                                 std::string_view api_path) {
  if (state.proxy_state->get() == ProxyState::Stopped) return ProxyError::stopped();
  // Unlike the stop above, the cap spares other paths. The clock is read only once a cap can
  // apply.
  if (!state.daily_cap || !settings.cost_cap_daily_usd || !is_model_answer_path(api_path)) return std::nullopt;
  if (std::optional<CapStanding> reached = state.daily_cap->refusal(settings, state.clock->utc_now())) return *reached;
  return std::nullopt;
}

std::optional<ProxyError> line_refusal(ConcurrencyLimit::Refusal refusal) {
  using Refusal = ConcurrencyLimit::Refusal;
  switch (refusal) {
    // On an empty result the handler aborts the exchange instead of answering.
    case Refusal::Left: return std::nullopt;
    case Refusal::Stopped: return ProxyError::stopped();
    case Refusal::Closing: return ProxyError::stopping();
    case Refusal::LineFull:
    case Refusal::WaitedTooLong: break;
  }
  return ProxyError::capacity();
}

ProxyError body_refusal(const BodyError& error) {
  std::string text = "read body: " + error.message();
  switch (error.kind()) {
    case BodyError::Kind::TooLarge: return ProxyError::too_large(std::move(text));
    case BodyError::Kind::Malformed: return ProxyError::bad_request(std::move(text));
    case BodyError::Kind::Connection: break;
  }
  return ProxyError::internal(std::move(text));
}

}  // namespace vorn::daemon
