/*
 * Passes one upstream response from the callbacks that receive it to a session coroutine that
 * picks it up. The callbacks store head, body bytes and end under one mutex and signal a channel;
 * wait() suspends until such a signal, and take() moves out whatever has gathered since the last
 * call.
 */
#include "daemon/upstream_exchange.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vorn::daemon {

UpstreamExchange::UpstreamExchange(boost::asio::any_io_executor session_executor,
                                   std::shared_ptr<UpstreamMailbox> mailbox, std::uint64_t id)
    : id_(id), mailbox_(std::move(mailbox)), signal_(std::move(session_executor), 1) {}

void UpstreamExchange::take(Progress& out) {
  out.body.clear();
  bool resume = false;
  {
    std::lock_guard lock(mutex_);
    if (head_) {
      out.head = std::move(head_);
      head_.reset();
    }
    out.body.swap(body_);
    out.ended = ended_;
    if (out.ended) out.error = error_;
    // Decided under the lock but sent after it is released, so the mailbox is not called with
    // mutex_ held.
    resume = std::exchange(paused_, false) && !cancelled_;
  }
  if (resume) mailbox_->resume(id_);
}

boost::asio::awaitable<void> UpstreamExchange::wait() {
  boost::system::error_code ec;
  co_await signal_.async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
}

void UpstreamExchange::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_ || ended_) return;
    cancelled_ = true;
  }
  mailbox_->cancel(id_);
}

// The channel has one slot: a signal sent before wait() is kept, and further ones are dropped,
// since one take() collects everything.
void UpstreamExchange::notify() { signal_.try_send(boost::system::error_code{}); }

void UpstreamExchange::on_head(UpstreamHead head) {
  {
    std::lock_guard lock(mutex_);
    head_ = std::move(head);
  }
  notify();
}

bool UpstreamExchange::on_body(std::string_view bytes) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    // Checked before appending, so the last accepted piece may carry the buffer past the limit.
    // Refused bytes are not stored.
    if (body_.size() >= kBufferLimit) {
      paused_ = true;
      return false;
    }
    was_empty = body_.empty();
    body_.append(bytes);
  }
  if (was_empty) notify();
  return true;
}

void UpstreamExchange::on_end(std::string error) {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    error_ = std::move(error);
  }
  notify();
}

}  // namespace vorn::daemon
