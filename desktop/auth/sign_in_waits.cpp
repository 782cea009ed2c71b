/*
 * Keeps one entry for each browser sign-in under way in a map guarded by one mutex, so that a stop
 * made on one thread reaches a sign-in waiting on another. Entering hands out a ticket that owns
 * the entry, and the ticket hands out a waking that owns just the entry's callback. A stop and a
 * commit take the same lock, and whichever comes first decides whether the key may be stored.
 * Tickets and wakings share the state, so they outlive the list object.
 */
#include "desktop/auth/sign_in_waits.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace vorn::desktop::auth {

struct SignInWaits::State {
  struct Entry {
    std::string attempt;
    bool stopped = false;
    bool committed = false;
    std::function<void()> wake;
  };

  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, Entry> entries;
  // Stops that came before their sign-in, newest last.
  std::deque<std::string> early_stops;

  bool take_early_stop(std::string_view attempt) {
    const auto found = std::find(early_stops.begin(), early_stops.end(), attempt);
    if (found == early_stops.end()) return false;
    early_stops.erase(found);
    return true;
  }

  void keep_early_stop(std::string_view attempt) {
    if (std::find(early_stops.begin(), early_stops.end(), attempt) != early_stops.end()) return;
    early_stops.emplace_back(attempt);
    // With kEarlyStops at 16, a seventeenth name drops the oldest, which bounds stops that no
    // sign-in ever claims.
    if (early_stops.size() > kEarlyStops) early_stops.pop_front();
  }
};

SignInWaits::SignInWaits() : state_(std::make_shared<State>()) {}

SignInWaits::Ticket SignInWaits::enter(std::string attempt) {
  std::scoped_lock lock(state_->mutex);
  const std::uint64_t id = state_->next_id++;
  // Taking the early stop uses it up: the next sign-in under the same name starts unstopped.
  const bool stopped = !attempt.empty() && state_->take_early_stop(attempt);
  state_->entries.emplace(id, State::Entry{.attempt = std::move(attempt), .stopped = stopped});
  return Ticket(state_, id);
}

bool SignInWaits::stop(std::string_view attempt) {
  if (attempt.empty()) return false;
  std::scoped_lock lock(state_->mutex);
  for (auto& [id, entry] : state_->entries) {
    if (entry.attempt != attempt) continue;
    if (entry.committed) return false;
    entry.stopped = true;
    if (entry.wake) entry.wake();
    return true;
  }
  state_->keep_early_stop(attempt);
  return false;
}

SignInWaits::Ticket::Ticket(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}

// The moved-from pointer is null, which the destructor checks, so the entry is erased once.
SignInWaits::Ticket::Ticket(Ticket&& other) noexcept : state_(std::move(other.state_)), id_(other.id_) {}

SignInWaits::Ticket::~Ticket() {
  if (!state_) return;
  std::scoped_lock lock(state_->mutex);
  state_->entries.erase(id_);
}

bool SignInWaits::Ticket::stopped() const {
  std::scoped_lock lock(state_->mutex);
  return state_->entries.at(id_).stopped;
}

bool SignInWaits::Ticket::commit() {
  std::scoped_lock lock(state_->mutex);
  State::Entry& entry = state_->entries.at(id_);
  if (entry.stopped) return false;
  entry.committed = true;
  return true;
}

SignInWaits::Waking SignInWaits::Ticket::wake_on_stop(std::function<void()> wake) {
  std::scoped_lock lock(state_->mutex);
  State::Entry& entry = state_->entries.at(id_);
  entry.wake = std::move(wake);
  // A stop between enter and this call found no callback to run, so its wake is made up for here.
  if (entry.stopped) entry.wake();
  return Waking(state_, id_);
}

SignInWaits::Waking::Waking(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}

SignInWaits::Waking::Waking(Waking&& other) noexcept : state_(std::move(other.state_)), id_(other.id_) {}

SignInWaits::Waking::~Waking() {
  if (!state_) return;
  std::scoped_lock lock(state_->mutex);
  // The ticket may have gone first and taken the entry along, hence find and not at.
  if (auto found = state_->entries.find(id_); found != state_->entries.end()) found->second.wake = nullptr;
}

}  // namespace vorn::desktop::auth
