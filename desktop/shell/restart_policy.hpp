#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "desktop/runtime/repeated_failures.hpp"

namespace vorn::desktop::shell {

// How long the desktop waits before it starts again a daemon that ended
// unasked, and when it stops trying. The wait doubles from 1 s up to a
// minute; a daemon that ran two minutes starts the waits afresh. The fifth
// end within two minutes is the last: the user starts it again.
class RestartPolicy {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kFirstWait{1'000};
  static constexpr std::chrono::milliseconds kLongestWait{60'000};
  static constexpr std::size_t kEndsLimit = 5;
  static constexpr std::chrono::minutes kEndsWindow{2};
  static constexpr std::chrono::minutes kSteadyRun{2};

  // A daemon that ran `ran_for` ended at `now`: the wait before the next
  // start, or none when the desktop gives up.
  std::optional<std::chrono::milliseconds> after_end(Clock::time_point now, Clock::duration ran_for);

  // The user asked for a start: everything is counted afresh.
  void reset();

  // Its ends within the window of the last one.
  std::size_t recent_ends() const { return ends_.recent(); }

 private:
  runtime::RepeatedFailures ends_{kEndsLimit, kEndsWindow};
  std::chrono::milliseconds next_wait_ = kFirstWait;
};

}  // namespace vorn::desktop::shell
