#pragma once

#include <memory>
#include <mutex>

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
      : current_(std::make_shared<const manifest::Settings>(std::move(initial))) {}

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
      current_.swap(next);
    }
    // The old copy is freed here, outside the lock.
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const manifest::Settings> current_;
};

}  // namespace vorn::daemon
