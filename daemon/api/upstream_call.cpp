/*
 * Makes one request on a client of its own and gives the answer in two steps. `send` loops over
 * `take` and `wait` until the head is there, then `read_body` goes on with the same exchange and
 * progress record.
 */
#include "daemon/api/upstream_call.hpp"

#include <boost/asio/this_coro.hpp>

namespace vorn::daemon::api {

namespace asio = boost::asio;

asio::awaitable<std::optional<UpstreamCall>> UpstreamCall::send(UpstreamRequest request,
                                                               std::chrono::milliseconds time_limit) {
  UpstreamClientOptions options;
  options.connect_timeout = time_limit;
  options.total_timeout = time_limit;
  options.follow_redirects = false;
  const auto executor = co_await asio::this_coro::executor;
  auto client = UpstreamClient::create(executor, std::move(options));
  if (!client) co_return std::nullopt;

  UpstreamCall call;
  call.client_ = std::move(*client);
  const auto started = std::chrono::steady_clock::now();
  call.exchange_ = call.client_->start(std::move(request), executor);
  for (;;) {
    call.exchange_->take(call.progress_);
    // The head is looked at before the end: a short answer may have both at once and still counts
    // as an answer.
    if (call.progress_.head) break;
    if (call.progress_.ended) co_return std::nullopt;
    co_await call.exchange_->wait();
  }
  call.waited_ = std::chrono::steady_clock::now() - started;
  call.status_ = call.progress_.head->status;
  co_return std::optional<UpstreamCall>(std::move(call));
}

UpstreamCall::~UpstreamCall() {
  // A moved-from call holds no exchange, so the temporary moved out of `send` does not cancel the
  // transfer.
  if (exchange_) exchange_->cancel();
}

asio::awaitable<std::optional<std::string>> UpstreamCall::read_body(std::size_t cap) {
  // The bytes that came with the head are in the progress already.
  std::string body = std::move(progress_.body);
  for (;;) {
    // Checked before the end, so a complete body one byte over `cap` is refused too, while one of
    // exactly `cap` bytes passes.
    if (body.size() > cap) co_return std::nullopt;
    if (progress_.ended) co_return progress_.error.empty() ? std::optional<std::string>(std::move(body)) : std::nullopt;
    co_await exchange_->wait();
    exchange_->take(progress_);
    body += progress_.body;
  }
}

}  // namespace vorn::daemon::api
