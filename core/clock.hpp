#pragma once

#include <chrono>
#include <memory>

#include "core/time_format.hpp"

namespace vorn::core {

// Where code that depends on the time of day or on elapsed time reads it, so
// tests can set the date and step the time forward.
class Clock {
 public:
  virtual ~Clock() = default;

  virtual UtcTime utc_now() const = 0;
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
};

// The system's wall clock and monotonic clock.
std::shared_ptr<const Clock> system_clock();

}  // namespace vorn::core
