/*
 * Holds one answer between the engine that reports it and the session that takes it, all of it
 * guarded by one mutex. The engine's reports only store data and mark news; `deliver` later turns
 * that mark into a single wake-up, which completes the pending `wait` or is remembered for the
 * next one. The session then empties the buffer with `take`. Handlers and mailbox calls run with
 * the mutex released, since either may lead straight back into this object.
 */
#include "daemon/proxy/upstream_exchange.hpp"

#include <boost/asio/append.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vorn::daemon {

UpstreamExchange::UpstreamExchange(boost::asio::any_io_executor session_executor,
                                   std::shared_ptr<UpstreamMailbox> mailbox, std::uint64_t id)
    : id_(id), mailbox_(std::move(mailbox)), session_executor_(std::move(session_executor)) {}

void UpstreamExchange::take(Progress& out) {
  out.body.clear();
  bool resume = false;
  {
    std::lock_guard lock(mutex_);
    if (head_) {
      out.head = std::move(head_);
      head_.reset();
    }
    // The caller's cleared string becomes the new buffer, so its capacity is recycled.
    out.body.swap(body_);
    out.ended = ended_;
    if (out.ended) {
      // Copied, not moved, so a later `take` still reports the same failure.
      out.error = error_;
      out.no_descriptors = no_descriptors_;
    }
    out.cancelled = cancelled_;
    // Read and cleared together, so one pause asks for one resume; a cancelled transfer is not
    // resumed.
    resume = std::exchange(paused_, false) && !cancelled_;
  }
  if (resume) mailbox_->resume(id_);
}

boost::asio::awaitable<void> UpstreamExchange::wait() {
  auto token = boost::asio::as_tuple(boost::asio::use_awaitable);
  co_await boost::asio::async_initiate<decltype(token), void(boost::system::error_code)>(
      [this](auto handler) { start_wait(Handler(std::move(handler))); }, token);
}

void UpstreamExchange::start_wait(Handler handler) {
  std::unique_lock lock(mutex_);
  // The wake-up came before anyone waited. It is used up here and posted, so the handler doesn't
  // run inside its own initiation.
  if (std::exchange(signalled_, false)) {
    lock.unlock();
    boost::asio::post(session_executor_, boost::asio::append(std::move(handler), boost::system::error_code{}));
    return;
  }
  auto slot = boost::asio::get_associated_cancellation_slot(handler);
  waiter_.emplace(Waiter{std::move(handler), boost::asio::prefer(session_executor_,
                                                                 boost::asio::execution::outstanding_work.tracked)});
  if (slot.is_connected()) {
    // Runs on the session's executor, inside the emitter: complete later.
    slot.assign([weak = weak_from_this()](boost::asio::cancellation_type) {
      auto self = weak.lock();
      if (!self) return;
      std::unique_lock lock(self->mutex_);
      // A wake-up got here first and took the waiter; a handler may complete only once.
      if (!self->waiter_) return;
      Waiter w = std::move(*self->waiter_);
      self->waiter_.reset();
      lock.unlock();
      boost::asio::post(w.executor,
                        boost::asio::append(std::move(w.handler), boost::asio::error::operation_aborted));
    });
  }
}

void UpstreamExchange::deliver() {
  std::unique_lock lock(mutex_);
  if (!std::exchange(news_, false)) return;
  wake(std::move(lock));
}

void UpstreamExchange::wake(std::unique_lock<std::mutex> lock) {
  if (!waiter_) {
    signalled_ = true;
    return;
  }
  Waiter w = std::move(*waiter_);
  waiter_.reset();
  lock.unlock();
  auto slot = boost::asio::get_associated_cancellation_slot(w.handler);
  // Drops the cancellation callback, as this wait is over.
  if (slot.is_connected()) slot.clear();
  // On the session's own thread this resumes it here; elsewhere it is queued.
  boost::asio::dispatch(boost::asio::append(std::move(w.handler), boost::system::error_code{}));
}

void UpstreamExchange::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_ || ended_) return;
    cancelled_ = true;
  }
  mailbox_->cancel(id_);
  // Wakes without looking at `news_`, since a cancel must end the wait even when nothing was
  // reported.
  wake(std::unique_lock(mutex_));
}

void UpstreamExchange::on_head(UpstreamHead head) {
  std::lock_guard lock(mutex_);
  head_ = std::move(head);
  news_ = true;
}

bool UpstreamExchange::on_body(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  // Tested before appending, so the limit can be overshot by one piece: with 65,535 bytes held,
  // 16,384 more are accepted, and the next piece is refused.
  if (body_.size() >= kBufferLimit) {
    paused_ = true;
    return false;
  }
  // Bytes added to a buffer not yet taken ride on the wake-up already due.
  if (body_.empty()) news_ = true;
  body_.append(bytes);
  return true;
}

void UpstreamExchange::on_end(std::string error, bool no_descriptors) {
  std::lock_guard lock(mutex_);
  ended_ = true;
  error_ = std::move(error);
  no_descriptors_ = no_descriptors;
  news_ = true;
}

}  // namespace vorn::daemon
