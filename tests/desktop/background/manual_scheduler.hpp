#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/background/scheduler.hpp"
#include "tests/kit/wait_limit.hpp"

namespace vorn::desktop::background {

// Time that moves only when the test says so. Calls run on the test's
// thread, which also runs the default main context (see pump_until).
class ManualScheduler final : public Scheduler {
 public:
  using Time = std::chrono::steady_clock::time_point;

  std::chrono::steady_clock::time_point now() const override {
    std::lock_guard lock(shared_->mutex);
    return shared_->now;
  }
  std::unique_ptr<ScheduledCall> after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    std::lock_guard lock(shared_->mutex);
    const std::uint64_t id = ++shared_->last_id;
    shared_->calls.emplace(shared_->now + delay, Entry{id, std::move(fn)});
    return std::make_unique<Call>(shared_, id);
  }

  // When the earliest pending call is due, if any.
  std::optional<Time> next_due() const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->calls.empty()) return std::nullopt;
    return shared_->calls.begin()->first;
  }
  // Moves the clock to the earliest pending call and runs it.
  void run_next() {
    std::function<void()> fn;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->calls.empty()) return;
      auto first = shared_->calls.begin();
      shared_->now = std::max(shared_->now, first->first);
      fn = std::move(first->second.fn);
      shared_->calls.erase(first);
    }
    fn();
  }
  // Drops every pending call (and what it holds) unrun.
  void clear() {
    std::multimap<Time, Entry> dropped;
    std::lock_guard lock(shared_->mutex);
    dropped.swap(shared_->calls);
  }
  void advance(std::chrono::milliseconds step) {
    std::lock_guard lock(shared_->mutex);
    shared_->now += step;
  }

 private:
  struct Entry {
    std::uint64_t id;
    std::function<void()> fn;
  };
  struct Shared {
    std::mutex mutex;
    Time now{std::chrono::hours(1)};
    std::multimap<Time, Entry> calls;
    std::uint64_t last_id = 0;
  };
  struct Call final : ScheduledCall {
    Call(std::shared_ptr<Shared> shared, std::uint64_t id) : shared(std::move(shared)), id(id) {}
    ~Call() override {
      std::function<void()> dropped;  // destroyed outside the lock
      std::lock_guard lock(shared->mutex);
      for (auto i = shared->calls.begin(); i != shared->calls.end(); ++i) {
        if (i->second.id == id) {
          dropped = std::move(i->second.fn);
          shared->calls.erase(i);
          break;
        }
      }
    }
    std::shared_ptr<Shared> shared;
    std::uint64_t id;
  };

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Runs the default main context on this thread until `done` holds.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = testkit::kWaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2'000);
  }
  return true;
}

}  // namespace vorn::desktop::background
