#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vorn::desktop::auth {

namespace asio = boost::asio;

// The loopback end of a browser sign-in: bound to 127.0.0.1 on a port the
// system picks, alive only while its sign-in runs.
struct CallbackListener {
  asio::ip::tcp::acceptor acceptor;
  std::uint16_t port = 0;
};

// Errors read "could not open loopback listener: …" or "loopback addr: …".
std::expected<CallbackListener, std::string> open_callback_listener(const asio::any_io_executor& executor);

// Serves one connection at a time (one read of at most 8192 bytes, one
// reply, close) until a request for "/callback…" arrives, and gives its
// `code` when its `state` equals `expected_state`. Other requests get 204
// and the wait goes on; a callback that fails verification gets the failure
// page and ends the wait with "sign-in callback failed verification". May be
// abandoned (cancelled) at any moment.
asio::awaitable<std::expected<std::string, std::string>> wait_for_callback(asio::ip::tcp::acceptor& acceptor,
                                                                            std::string expected_state);

// The pages the browser shows, byte for byte.
extern const std::string_view kSignedInPage;
extern const std::string_view kNotVerifiedPage;

}  // namespace vorn::desktop::auth
