/*
 * Receives the browser's redirect at the end of a sign-in. open_callback_listener binds a loopback
 * acceptor and reports the port it got; wait_for_callback then accepts connections on it in turn,
 * reads once from each and passes the bytes to judge, which picks the request target out of the
 * first line and checks its query. The verdict decides both the reply and whether the loop goes
 * on, so the first request for the callback path ends the wait, good or bad. No state is kept
 * between connections.
 */
#include "desktop/auth/callback_listener.hpp"

#include <array>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/token_compare.hpp"
#include "core/utf8.hpp"
#include "core/percent_decode.hpp"

namespace vorn::desktop::auth {

// A macro, not a constant, because only adjacent string literals are joined at compile time; each
// page is then one literal that its string_view can point to for the whole run.
#define VORN_PAGE_BODY_OPEN                                                                                         \
  "<!doctype html><meta charset=utf-8><title>Vorn</title><body "                                                    \
  "style=\"font-family:system-ui;background:#0d0d0d;color:#e6e6e6;display:grid;place-items:center;height:100vh;" \
  "margin:0\"><div style=\"text-align:center\">"
const std::string_view kSignedInPage = VORN_PAGE_BODY_OPEN
    "<h1 style=\"color:#ff6b35\">You're signed in.</h1><p>Return to Vorn \u2014 you can close this tab.</p></div>";
const std::string_view kNotVerifiedPage = VORN_PAGE_BODY_OPEN
    "<h1 style=\"color:#ff5f57\">Sign-in couldn't be verified.</h1><p>Start sign-in again from the Vorn app.</p></div>";
#undef VORN_PAGE_BODY_OPEN

namespace {

using asio::ip::tcp;
// Makes an awaited operation give its error code as the first value of a tuple instead of throwing
// it.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kReadSize = 8192;
constexpr std::string_view kCallbackPath = "/callback";

// One character at `i` of valid UTF-8 text: its length, and whether it has
// the Unicode White_Space property.
bool white_space_at(std::string_view text, std::size_t i, std::size_t& length) {
  // A byte that does not decode counts as one character, so the caller's scan still moves forward.
  const auto cp = core::decode_utf8_at(text, i);
  length = cp ? cp->length : 1;
  return core::trim_unicode_whitespace(text.substr(i, length)).empty();
}

// The request line's second piece, the line split at runs of white space.
std::string request_target(std::string_view request) {
  std::string_view line = request.substr(0, request.find('\n'));
  // The '\r' is part of the line end only if a '\n' was found; otherwise the line is the whole
  // request and stays as it is.
  if (line.size() != request.size() && line.ends_with('\r')) line.remove_suffix(1);
  std::size_t pieces = 0;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0, length = 0; i <= line.size(); i += length) {
    // The end of the line counts as a boundary too, which closes a piece that runs up to it. For
    // "GET /callback?code=a HTTP/1.1" the second piece starts at 4 and meets its boundary at 20,
    // giving the 16 characters "/callback?code=a".
    const bool boundary = i == line.size() || white_space_at(line, i, length);
    if (boundary && start != std::string_view::npos) {
      if (++pieces == 2) return std::string(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!boundary && start == std::string_view::npos) {
      start = i;
    }
    // On an empty line `length` is still 0 here, so without this break the loop would never end.
    if (i == line.size()) break;
  }
  // Fewer than two pieces give an empty target, which judge takes as not being the callback.
  return {};
}

// What one request amounts to; `code` is filled only for Verified.
struct Verdict {
  enum class Kind { NotCallback, Verified, Refused } kind;
  std::string code;
};

Verdict judge(std::string_view bytes, std::string_view expected_state) {
  // The scan for white space expects valid UTF-8, while the bytes come straight from the socket.
  const std::string request = core::utf8_lossy(bytes);
  const std::string target = request_target(request);
  if (!target.starts_with(kCallbackPath)) return {Verdict::Kind::NotCallback, {}};
  std::string_view query = target;
  const auto question = query.find('?');
  query = question == std::string_view::npos ? std::string_view{} : query.substr(question + 1);
  query = query.substr(0, query.find('#'));
  std::optional<std::string> code;
  std::optional<std::string> state;
  // A repeated name overwrites the earlier one, so the last `code` and the last `state` count.
  for (auto& [name, value] : core::form_pairs(query)) {
    if (name == "code") code = std::move(value);
    if (name == "state") state = std::move(value);
  }
  // Both values must be there and the state must match. A callback that brings an error in place
  // of a code, such as "?error=access_denied&state=…", is therefore refused.
  if (code && state && core::tokens_equal(*state, expected_state)) return {Verdict::Kind::Verified, std::move(*code)};
  return {Verdict::Kind::Refused, {}};
}

// `reply` lives in the coroutine's frame, so the buffer stays valid until the write ends. `socket`
// is a reference and must outlive the await; the caller's loop holds it.
asio::awaitable<void> write_loopback_reply(tcp::socket& socket, std::string_view status, std::string_view body) {
  std::string reply = "HTTP/1.1 ";
  reply += status;
  reply += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  // size() counts bytes, as Content-Length requires, not characters.
  reply += std::to_string(body.size());
  reply += "\r\nConnection: close\r\n\r\n";
  reply += body;
  // A failed write is ignored: the connection is dropped all the same.
  co_await asio::async_write(socket, asio::buffer(reply), kTuple);
}

}  // namespace

std::expected<CallbackListener, std::string> open_callback_listener(const asio::any_io_executor& executor) {
  tcp::acceptor acceptor(executor);
  boost::system::error_code ec;
  const tcp::endpoint wanted(asio::ip::address_v4::loopback(), 0);
  // Each step runs only if the one before left `ec` clear, so the check below reports the first
  // failure.
  if (acceptor.open(wanted.protocol(), ec); !ec) acceptor.bind(wanted, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("could not open loopback listener: " + ec.message());
  // The bind asked for port 0, so the real port is known only from the bound socket.
  const tcp::endpoint bound = acceptor.local_endpoint(ec);
  if (ec) return std::unexpected("loopback addr: " + ec.message());
  return CallbackListener{std::move(acceptor), bound.port()};
}

// The state is taken by value so that the suspended coroutine owns it; the acceptor is only
// referred to and must outlive the wait.
asio::awaitable<std::expected<std::string, std::string>> wait_for_callback(tcp::acceptor& acceptor,
                                                                            std::string expected_state) {
  for (;;) {
    auto [accept_error, socket] = co_await acceptor.async_accept(kTuple);
    if (accept_error) co_return std::unexpected("loopback accept: " + accept_error.message());
    std::array<char, kReadSize> buffer{};
    auto [read_error, read] = co_await socket.async_read_some(asio::buffer(buffer), kTuple);
    // A failed read is judged as an empty request: it gets the 204 path and the wait goes on,
    // whereas a failed accept ends it.
    if (read_error) read = 0;
    Verdict verdict = judge(std::string_view(buffer.data(), read), expected_state);
    switch (verdict.kind) {
      case Verdict::Kind::NotCallback:
        co_await write_loopback_reply(socket, "204 No Content", {});
        // Continues the outer loop; leaving this round destroys the socket, which closes the
        // connection.
        continue;
      case Verdict::Kind::Verified:
        co_await write_loopback_reply(socket, "200 OK", kSignedInPage);
        co_return std::move(verdict.code);
      case Verdict::Kind::Refused:
        co_await write_loopback_reply(socket, "400 Bad Request", kNotVerifiedPage);
        co_return std::unexpected(std::string("sign-in callback failed verification"));
    }
  }
}

}  // namespace vorn::desktop::auth
