#pragma once

#include <atomic>
#include <memory>

#include "manifest/settings.hpp"

namespace vorn::daemon {

// The stored settings as the daemon last read or wrote them, for readers
// that must not wait: a request on the data plane takes `current()` once and
// reads that copy, while the control API publishes a whole new one after
// each save. No reader ever holds the manifest's locks.
class SettingsSnapshot {
 public:
  explicit SettingsSnapshot(manifest::Settings initial = {})
      : current_(std::make_shared<const manifest::Settings>(std::move(initial))) {}

  // Never null. Any thread.
  std::shared_ptr<const manifest::Settings> current() const { return current_.load(std::memory_order_acquire); }

  // Called with the manifest store's mutex held, right after the save, so
  // two publishes come in the order of their saves.
  void publish(manifest::Settings settings) {
    current_.store(std::make_shared<const manifest::Settings>(std::move(settings)), std::memory_order_release);
  }

 private:
  std::atomic<std::shared_ptr<const manifest::Settings>> current_;
};

}  // namespace vorn::daemon
