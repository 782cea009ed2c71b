/*
 * Supplies the real clock behind the Clock interface, as one stateless object shared by all
 * callers.
 */
#include "core/clock.hpp"

namespace vorn::core {
namespace {

class SystemClock final : public Clock {
 public:
  UtcTime utc_now() const override { return core::utc_now(); }
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::shared_ptr<const Clock> system_clock() {
  // Built on the first call; C++ makes that initialisation thread-safe.
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

}  // namespace vorn::core
