/*
 * Remembers one random state with its start time and later compares a returned state with it.
 * begin_auth() overwrites the slot; take_if_matches() empties it before checking age and text, so
 * of two racing calls with the same state at most one succeeds.
 */
#include "desktop/auth/auth_flow.hpp"

#include "core/token_compare.hpp"
#include "desktop/auth/pkce.hpp"

namespace vorn::desktop::auth {

AuthFlow::AuthFlow(std::shared_ptr<const core::Clock> clock) : clock_(std::move(clock)) {}

std::string AuthFlow::begin_auth() {
  std::string state = random_state_token();
  const auto now = clock_->steady_now();
  std::lock_guard lock(mutex_);
  pending_ = PendingSignIn{state, now};
  return state;
}

bool AuthFlow::take_if_matches(std::string_view state) {
  std::optional<PendingSignIn> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
  }
  if (!pending) return false;
  // A clock reading before the start counts as no time elapsed.
  const auto elapsed = std::max(clock_->steady_now() - pending->started, std::chrono::steady_clock::duration::zero());
  if (elapsed > kLinkLifetime) return false;
  return core::tokens_equal(state, pending->state);
}

}  // namespace vorn::desktop::auth
