#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "daemon/http/http_types.hpp"

namespace vorn::daemon {

// The line of requests that wait for a permit.
struct WaitingLine {
  std::size_t length = 0;  // requests that may wait at once
  std::chrono::milliseconds max_wait{0};
  // How often a waiting request looks whether it was left.
  std::chrono::milliseconds look_every{200};
};

// The requests let through to the upstream at once, and a bounded line of
// those waiting for their turn, first come first served (as a proxy queues
// requests above its connection limit). A waiting request gives up its
// place when its wait runs out or when it goes away; a stop of the proxy or
// of the daemon turns the whole line away at once. Safe from any thread.
class ConcurrencyLimit {
 public:
  class Permit {
   public:
    Permit() = default;
    explicit Permit(ConcurrencyLimit* owner) : owner_(owner) {}
    Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept {
      if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
      }
      return *this;
    }
    ~Permit() { release(); }
    // Passes the permit to the first request in line, or back to the limit.
    void release() {
      if (owner_) std::exchange(owner_, nullptr)->give_back();
    }

   private:
    ConcurrencyLimit* owner_ = nullptr;
  };

  // Why a request got no permit.
  enum class Refusal {
    LineFull,
    WaitedTooLong,
    Left,
    Stopped,  // the proxy was stopped while it waited
    Closing,  // the daemon is stopping
  };

  explicit ConcurrencyLimit(unsigned permits, WaitingLine line = {});
  ConcurrencyLimit(const ConcurrencyLimit&) = delete;
  ConcurrencyLimit& operator=(const ConcurrencyLimit&) = delete;

  // A free permit, when nobody waits for one.
  std::optional<Permit> try_acquire();
  // A permit, at once or after waiting in line. `left` tells whether the
  // request was given up by whoever sent it; it is asked on the caller's
  // executor, which the wait runs on and which must run its handlers one at
  // a time (a strand, or a context run by one thread); `left` must outlive
  // the wait.
  asio::awaitable<std::expected<Permit, Refusal>> acquire(const std::function<bool()>& left);

  // Refuses every request waiting now, with `why`; returns how many.
  std::size_t turn_away(Refusal why);
  // Turns the line away and refuses every later request, with `why`;
  // returns how many were waiting.
  std::size_t close(Refusal why);

  unsigned available() const;
  std::size_t waiting() const;

 private:
  struct Waiter;

  void give_back();
  // Wakes a waiting request to look at what it was given.
  static void wake(const std::shared_ptr<Waiter>& waiter);
  // Takes the waiter out of line; false when it was given a permit first.
  bool leave(const std::shared_ptr<Waiter>& waiter);

  const WaitingLine line_limits_;
  mutable std::mutex mutex_;
  unsigned available_;
  std::deque<std::shared_ptr<Waiter>> line_;
  std::optional<Refusal> closed_;
};

}  // namespace vorn::daemon
