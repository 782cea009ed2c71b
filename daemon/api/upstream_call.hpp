#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "daemon/proxy/upstream_client.hpp"

namespace vorn::daemon::api {

// One short exchange with the upstream that the control API makes itself
// (the health probe, the routing preview): on a client of its own, so no
// connection is shared with the data plane or kept for a later call; no
// redirect followed; one time limit over the whole exchange, the body
// included. Dropping the call ends the transfer.
class UpstreamCall {
 public:
  // Sends the request and waits for the answer's head; none when no answer
  // came (unusable URL, refused, TLS, time limit).
  static boost::asio::awaitable<std::optional<UpstreamCall>> send(UpstreamRequest request,
                                                                  std::chrono::milliseconds time_limit);

  UpstreamCall(UpstreamCall&&) noexcept = default;
  UpstreamCall& operator=(UpstreamCall&&) noexcept = default;
  ~UpstreamCall();

  unsigned status() const { return status_; }
  // From the send to the arrival of the answer's head.
  std::chrono::steady_clock::duration waited() const { return waited_; }

  // The whole body; none when the transfer fails, the time limit passes or
  // the body grows beyond `cap` bytes.
  boost::asio::awaitable<std::optional<std::string>> read_body(std::size_t cap);

 private:
  UpstreamCall() = default;

  std::shared_ptr<UpstreamClient> client_;
  std::shared_ptr<UpstreamExchange> exchange_;
  UpstreamExchange::Progress progress_;
  unsigned status_ = 0;
  std::chrono::steady_clock::duration waited_{};
};

}  // namespace vorn::daemon::api
