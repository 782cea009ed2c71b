/*
 * Keeps one timer armed for the earliest deadline asked for, runs the sweep callback when it
 * fires, and rearms from the time the callback returns, until stopped for good.
 */
#include "daemon/proxy/deadline_sweeper.hpp"

namespace vorn::daemon {

// Shared with the pending wait, which must not reach a sweeper that is gone.
struct DeadlineSweeper::State {
  State(const boost::asio::any_io_executor& executor, Sweep s) : timer(executor), sweep(std::move(s)) {}
  boost::asio::steady_timer timer;
  Sweep sweep;
  std::optional<Clock::time_point> armed_at;
  bool stopped = false;
};

DeadlineSweeper::DeadlineSweeper(const boost::asio::any_io_executor& executor, Sweep sweep)
    : state_(std::make_shared<State>(executor, std::move(sweep))) {}

DeadlineSweeper::~DeadlineSweeper() { stop(); }

void DeadlineSweeper::sweep_by(Clock::time_point deadline) {
  if (state_->stopped || deadline == Clock::time_point::max()) return;
  // Armed for 10 s, a deadline of 30 s changes nothing here; the sweep at 10 s must return it.
  if (!state_->armed_at || deadline < *state_->armed_at) arm(state_, deadline);
}

void DeadlineSweeper::stop() {
  state_->stopped = true;
  state_->armed_at.reset();
  state_->timer.cancel();
}

void DeadlineSweeper::arm(const std::shared_ptr<State>& state, Clock::time_point at) {
  state->armed_at = at;
  state->timer.expires_at(at);
  // A replaced wait may already be queued without an error, so `at` identifies it.
  state->timer.async_wait([weak = std::weak_ptr<State>(state), at](boost::system::error_code ec) {
    auto s = weak.lock();
    // A wait replaced by an earlier one ends here too.
    if (ec || !s || s->stopped || s->armed_at != at) return;
    // Cleared first, or a sweep_by from inside the sweep would count the past time as armed.
    s->armed_at.reset();
    if (const auto next = s->sweep(Clock::now())) {
      if (!s->stopped && (!s->armed_at || *next < *s->armed_at)) arm(s, *next);
    }
  });
}

}  // namespace vorn::daemon
