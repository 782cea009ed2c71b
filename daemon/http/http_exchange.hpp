#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>

#include "core/error.hpp"
#include "daemon/http/http_types.hpp"

namespace vorn::daemon {

// Why a request body could not be read: the client's fault (too long, not
// framed as HTTP frames a body) or the connection's.
class BodyError {
 public:
  enum class Kind { TooLarge, Malformed, Connection };
  BodyError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

 private:
  Kind kind_;
  std::string message_;
};

// One request/response exchange on a connection. The head has been read when
// the handler gets it; the body is read only when the handler asks. The answer
// is either written whole (`respond`, or a `Reply` returned to the
// connection) or streamed: `write_head` as soon as the head is known, then
// `write_body` per chunk (each completes once the peer has taken the bytes, so
// a slow reader slows the writer), then `finish`.
//
// An exchange belongs to the connection's strand; use it only from the
// coroutine that the handler runs in.
class Exchange {
 public:
  // A body that has not arrived whole within `read_timeout` fails.
  Exchange(beast::tcp_stream& stream, beast::flat_buffer& buffer, http::request_parser<http::empty_body>& parser,
           const std::atomic<bool>& server_stopping, std::chrono::milliseconds read_timeout);
  ~Exchange() { stop_watching_peer(); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  const RequestHead& request() const { return head_; }
  std::string_view path() const { return target_path(head_.target()); }
  std::optional<std::string_view> query() const { return target_query(head_.target()); }

  // Reads the whole request body, accepting at most `limit` bytes; a longer
  // body fails with "length limit exceeded". Call at most once.
  asio::awaitable<std::expected<std::string, BodyError>> read_body(std::size_t limit);
  // The whole body, taken at once when it came with the head, as most do:
  // a body of a stated length (within `limit`) that lies whole in what was
  // read, with no interim answer to send first. None when it must be read
  // with `read_body` instead. Counts as reading the body.
  std::optional<std::string> body_at_hand(std::size_t limit);

  // Writes the status line and headers, and in the same write `body_start`,
  // the first bytes of the body; with `body_complete` the body ends there
  // (as `finish` would end it). The body is framed by the head's
  // content-length when it has one, else chunked (HTTP/1.1) or ended by
  // closing the connection (HTTP/1.0). Answers to HEAD and statuses without a
  // body (1xx, 204, 304) carry no body.
  asio::awaitable<core::Status> write_head(ResponseHead head, std::string_view body_start = {},
                                           bool body_complete = false);
  asio::awaitable<core::Status> write_body(std::string_view chunk);
  asio::awaitable<core::Status> finish();
  // Gives up on the exchange: the connection is closed without a proper end,
  // so the peer sees the answer cut off (or gets none when no head was
  // written).
  void abort();

  // Watches the connection while the answer is prepared or streamed: when
  // the peer closes it or it fails, `on_gone` runs once, on the connection's
  // executor. Bytes of a next request end the watch quietly and stay unread.
  // One watch at a time; it must be stopped before the exchange ends.
  template <class OnGone>
  void watch_peer(OnGone on_gone);
  void stop_watching_peer();
  // Whether the peer has closed the connection (or it failed), looked at
  // now; unlike the watch, bytes of the request not yet read do not hide it.
  bool peer_left() const;

  // Writes a whole answer (content-length set from the body).
  asio::awaitable<core::Status> respond(Response response);

  bool head_written() const { return head_written_; }
  bool finished() const { return finished_; }
  // Whether the connection can carry another exchange after this one.
  bool reusable() const { return finished_ && keep_alive_ && !broken_; }

 private:
  enum class Framing { None, Length, Chunked, UntilClose };

  bool decide_keep_alive() const;
  // Decides the framing and keep-alive; the head as it goes on the wire.
  std::string prepare_head(const ResponseHead& head);
  bool expects_continue() const;
  asio::awaitable<core::Status> write_raw(std::string_view bytes);

  beast::tcp_stream& stream_;
  beast::flat_buffer& buffer_;
  http::request_parser<http::empty_body>& parser_;
  const std::atomic<bool>& server_stopping_;
  std::chrono::milliseconds read_timeout_;
  bool request_keep_alive_;  // before `head_`, which takes the parser's fields
  RequestHead head_;
  bool body_taken_ = false;
  bool body_complete_ = false;
  bool head_written_ = false;
  bool finished_ = false;
  bool keep_alive_ = false;
  bool broken_ = false;
  Framing framing_ = Framing::None;
  std::uint64_t remaining_ = 0;
  bool watching_peer_ = false;
  char peeked_ = 0;
};

template <class OnGone>
void Exchange::watch_peer(OnGone on_gone) {
  watching_peer_ = true;
  // A peeking receive, not a readiness wait: it also sees an end of stream
  // that arrived before the watch began.
  stream_.socket().async_receive(asio::buffer(&peeked_, 1), asio::socket_base::message_peek,
                                 [on_gone = std::move(on_gone)](const beast::error_code& ec, std::size_t n) mutable {
                                   if (ec == asio::error::operation_aborted) return;
                                   if (ec || n == 0) on_gone();
                                 });
}

}  // namespace vorn::daemon
