#include "daemon/proxy/concurrency_limit.hpp"

#include <algorithm>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vorn::daemon {

// A request in line. Its timer, on the request's own executor, wakes it when
// a permit is handed to it or the line is turned away, when it is time to
// look whether it was left, and when its wait runs out.
struct ConcurrencyLimit::Waiter {
  explicit Waiter(const asio::any_io_executor& executor) : wake(executor) {}
  asio::steady_timer wake;
  // Under the limit's mutex.
  bool granted = false;
  std::optional<Refusal> turned_away;
};


ConcurrencyLimit::ConcurrencyLimit(unsigned permits, WaitingLine line) : line_limits_(line), available_(permits) {}

std::optional<ConcurrencyLimit::Permit> ConcurrencyLimit::try_acquire() {
  std::lock_guard lock(mutex_);
  if (closed_ || available_ == 0 || !line_.empty()) return std::nullopt;
  --available_;
  return Permit(this);
}

// g++ 12 misreads asio's recycling frame allocator in this coroutine's
// clean-up path as a mismatched new/delete pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<std::expected<ConcurrencyLimit::Permit, ConcurrencyLimit::Refusal>> ConcurrencyLimit::acquire(
    const std::function<bool()>& left) {
  using Clock = std::chrono::steady_clock;
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  std::shared_ptr<Waiter> waiter;
  {
    std::lock_guard lock(mutex_);
    if (closed_) co_return std::unexpected(*closed_);
    if (available_ > 0 && line_.empty()) {
      --available_;
      co_return Permit(this);
    }
    if (line_.size() >= line_limits_.length) co_return std::unexpected(Refusal::LineFull);
    waiter = std::make_shared<Waiter>(executor);
    line_.push_back(waiter);
  }
  const Clock::time_point deadline = Clock::now() + line_limits_.max_wait;
  for (;;) {
    waiter->wake.expires_at(std::min(deadline, Clock::now() + line_limits_.look_every));
    boost::system::error_code ec;
    co_await waiter->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    bool granted = false;
    std::optional<Refusal> turned_away;
    {
      std::lock_guard lock(mutex_);
      granted = waiter->granted;
      turned_away = waiter->turned_away;
    }
    if (granted) co_return Permit(this);
    if (turned_away) co_return std::unexpected(*turned_away);
    const bool gone = left();
    if (!gone && Clock::now() < deadline) continue;
    if (!leave(waiter)) {
      // A permit came meanwhile: kept when the request is still wanted,
      // else passed on at once. Or the line was turned away.
      if (waiter->granted) {
        if (!gone) co_return Permit(this);
        Permit passed_on(this);
      } else if (!gone) {
        co_return std::unexpected(*waiter->turned_away);
      }
    }
    co_return std::unexpected(gone ? Refusal::Left : Refusal::WaitedTooLong);
  }
}
#pragma GCC diagnostic pop

unsigned ConcurrencyLimit::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

std::size_t ConcurrencyLimit::waiting() const {
  std::lock_guard lock(mutex_);
  return line_.size();
}

std::size_t ConcurrencyLimit::turn_away(Refusal why) {
  std::deque<std::shared_ptr<Waiter>> line;
  {
    std::lock_guard lock(mutex_);
    line.swap(line_);
    for (const auto& waiter : line) waiter->turned_away = why;
  }
  for (const auto& waiter : line) wake(waiter);
  return line.size();
}

std::size_t ConcurrencyLimit::close(Refusal why) {
  {
    std::lock_guard lock(mutex_);
    closed_ = why;
  }
  return turn_away(why);
}

void ConcurrencyLimit::give_back() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(mutex_);
    if (line_.empty()) {
      ++available_;
      return;
    }
    next = std::move(line_.front());
    line_.pop_front();
    next->granted = true;
  }
  wake(next);
}

// The timer belongs to the waiting request's executor; the request may be
// gone by the time this runs.
void ConcurrencyLimit::wake(const std::shared_ptr<Waiter>& waiter) {
  asio::post(waiter->wake.get_executor(), [weak = std::weak_ptr<Waiter>(waiter)] {
    if (auto w = weak.lock()) w->wake.cancel();
  });
}

bool ConcurrencyLimit::leave(const std::shared_ptr<Waiter>& waiter) {
  std::lock_guard lock(mutex_);
  if (waiter->granted || waiter->turned_away) return false;
  line_.erase(std::find(line_.begin(), line_.end(), waiter));
  return true;
}

}  // namespace vorn::daemon
