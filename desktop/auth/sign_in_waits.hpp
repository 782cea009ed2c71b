#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorn::desktop::auth {

// The browser sign-ins under way, each under the name its page gave it (its
// attempt), so that a page's "Stop waiting" ends its own sign-in: the wait
// for the browser ends at once and a key the browser still brings is not
// stored. Starting and stopping are separate tasks that may run in either
// order, so a stop that finds nothing under its name is kept (for the newest
// kEarlyStops names) and stops that sign-in as it starts. Thread-safe.
class SignInWaits {
 public:
  static constexpr std::size_t kEarlyStops = 16;

  class Ticket;
  class Waking;

  SignInWaits();

  // A sign-in's place in the list until the ticket goes; stopped from the
  // start when a stop for `attempt` came first. An empty attempt is never
  // stopped.
  Ticket enter(std::string attempt);

  // Stops the sign-in under `attempt`: true when one was under way and had
  // not yet begun to store its key.
  bool stop(std::string_view attempt);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class SignInWaits::Ticket {
 public:
  Ticket(std::shared_ptr<State> state, std::uint64_t id);
  Ticket(Ticket&& other) noexcept;
  Ticket& operator=(Ticket&&) = delete;
  // Leaves the list: a later stop of its attempt finds nothing.
  ~Ticket();

  bool stopped() const;

  // The point of no return, just before the key is stored: false when the
  // sign-in was stopped first (it must then end without storing); from then
  // on a stop changes nothing.
  bool commit();

  // Until the returned value goes, a stop calls `wake` on the stopping
  // thread, under the list's lock, so it must only hand work to the waiting
  // thread (an asio post). A ticket stopped already calls it at once.
  [[nodiscard]] Waking wake_on_stop(std::function<void()> wake);

 private:
  std::shared_ptr<State> state_;
  std::uint64_t id_;
};

class SignInWaits::Waking {
 public:
  Waking(std::shared_ptr<State> state, std::uint64_t id);
  Waking(Waking&& other) noexcept;
  Waking& operator=(Waking&&) = delete;
  // No stop calls the wake from here on, so what it refers to may go.
  ~Waking();

 private:
  std::shared_ptr<State> state_;
  std::uint64_t id_;
};

}  // namespace vorn::desktop::auth
