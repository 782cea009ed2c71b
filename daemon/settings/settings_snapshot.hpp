#pragma once

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "manifest/settings.hpp"

namespace vorn::daemon {

// The stored settings as the daemon last read or wrote them, for readers
// that must not wait: a request on the data plane takes `current()` once and
// reads that copy, while the control API publishes a whole new one after
// each save. No reader ever holds the manifest's locks; the mutex here only
// guards the copy of one pointer. (libstdc++ 12's atomic shared_ptr releases
// a reader's hold without ordering it before the next store.)
class SettingsSnapshot {
 public:
  explicit SettingsSnapshot(manifest::Settings initial = {})
      : current_(std::make_shared<const manifest::Settings>(std::move(initial))),
        daily_cap_usd_(cap_of(*current_)) {}

  // Never null. Any thread.
  std::shared_ptr<const manifest::Settings> current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

  // Called with the manifest store's mutex held, right after the save, so
  // two publishes come in the order of their saves.
  void publish(manifest::Settings settings) {
    auto next = std::make_shared<const manifest::Settings>(std::move(settings));
    {
      std::lock_guard lock(mutex_);
      daily_cap_usd_.store(cap_of(*next), std::memory_order_relaxed);
      current_.swap(next);
    }
    // The old copy is freed here, outside the lock.
  }

  // The daily cost cap alone, read without a lock or a copy: for the check
  // after every recorded answer, which has no request's copy at hand.
  std::optional<double> daily_cap_usd() const {
    const double usd = daily_cap_usd_.load(std::memory_order_relaxed);
    if (std::isnan(usd)) return std::nullopt;
    return usd;
  }

 private:
  // No cap is NaN, which no stored cap is (JSON has no such number).
  static double cap_of(const manifest::Settings& settings) {
    return settings.cost_cap_daily_usd.value_or(std::numeric_limits<double>::quiet_NaN());
  }

  mutable std::mutex mutex_;
  std::shared_ptr<const manifest::Settings> current_;
  std::atomic<double> daily_cap_usd_;
};

}  // namespace vorn::daemon
