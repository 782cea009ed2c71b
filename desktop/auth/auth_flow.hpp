#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace vorn::desktop::auth {

// The one sign-in that a "vorn://auth" link may complete: the newest state
// handed out, for 300 s. The lock is held only to replace or take it out.
class AuthFlow {
 public:
  static constexpr std::chrono::seconds kLinkLifetime{300};

  explicit AuthFlow(std::shared_ptr<const core::Clock> clock = core::system_clock());

  // A fresh state that replaces any pending one.
  std::string begin_auth();

  // Takes the pending sign-in out (none is left afterwards, whatever the
  // answer) and tells whether `state` equals it and it is at most 300 s old.
  bool take_if_matches(std::string_view state);

 private:
  struct PendingSignIn {
    std::string state;
    std::chrono::steady_clock::time_point started;
  };

  std::shared_ptr<const core::Clock> clock_;
  std::mutex mutex_;
  std::optional<PendingSignIn> pending_;
};

}  // namespace vorn::desktop::auth
