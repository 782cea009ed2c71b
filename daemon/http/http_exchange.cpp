/*
 * Carries one HTTP request and its answer: the body is taken at most once, and the answer goes out
 * whole through respond, or as write_head, write_body and finish. prepare_head picks the framing
 * that the later writes obey, with remaining_ counting down an announced length. broken_ and
 * body_complete_ record whether the connection can still carry another request. They are read when
 * the head is made, so a body still unread by then rules out keep-alive.
 */
#include "daemon/http/http_exchange.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <fmt/format.h>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "core/ascii.hpp"
#include "core/platform/socket_readiness.hpp"

namespace vorn::daemon {
namespace {

core::CoreError io_failure(const beast::error_code& ec) {
  return core::CoreError::io(core::IoError{std::error_code(ec.value(), std::system_category()), ec.message()});
}

// Bytes that do not frame a body as HTTP says, as opposed to a connection
// that ended or failed before the body was whole.
bool is_malformed_body(const beast::error_code& ec) {
  // A category is a single object, so equal addresses mean one of Beast's HTTP errors. The two
  // excluded ones belong to it too, but tell of a peer that stopped early.
  return &ec.category() == &http::make_error_code(http::error::bad_chunk).category() &&
         ec != http::error::partial_message && ec != http::error::end_of_stream;
}

bool status_has_body(unsigned status) { return status >= 200 && status != 204 && status != 304; }

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  std::uint64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that is no digit, so "12a" leaves ptr short of the end
  // and is refused, as is a number too large for 64 bits.
  if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

// The status line and header lines, then the lines the exchange adds.
std::string wire_head(unsigned version, unsigned status, const HeaderList& headers, bool with_lengths,
                      std::initializer_list<std::string_view> added) {
  const std::string_view reason = http::obsolete_reason(static_cast<http::status>(status));
  std::string text;
  text.reserve(256);
  text += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  const char digits[3] = {static_cast<char>('0' + status / 100 % 10), static_cast<char>('0' + status / 10 % 10),
                          static_cast<char>('0' + status % 10)};
  text.append(digits, 3);
  text += ' ';
  text += reason;
  text += "\r\n";
  for (const HeaderField& field : headers) {
    // A length beside chunked framing would describe the body in two conflicting ways.
    if (!with_lengths && core::ascii_iequals(field.name, "content-length")) continue;
    text += field.name;
    text += ": ";
    text += field.value;
    text += "\r\n";
  }
  for (std::string_view line : added) {
    // An empty entry means nothing to add; written out, it would be the blank line that ends the
    // head.
    if (line.empty()) continue;
    text += line;
    text += "\r\n";
  }
  text += "\r\n";
  return text;
}

}  // namespace

// request_keep_alive_ has to be initialised before head_: keep_alive() looks at the Connection
// header, which the move takes out of the parser. Members are initialised in the order of their
// declaration, so that order matters.
Exchange::Exchange(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                   http::request_parser<http::empty_body>& parser, const std::atomic<bool>& server_stopping,
                   std::chrono::milliseconds read_timeout)
    : stream_(stream),
      buffer_(buffer),
      parser_(parser),
      server_stopping_(server_stopping),
      read_timeout_(read_timeout),
      request_keep_alive_(parser.get().keep_alive()),
      // The parser keeps what it needs for the body in its own state.
      head_(std::move(static_cast<RequestHead&>(parser.get()))) {}

bool Exchange::decide_keep_alive() const {
  // A body left unread would be taken for the next request.
  const bool body_consumed = body_complete_ || (!body_taken_ && parser_.is_done());
  return request_keep_alive_ && body_consumed && !broken_ && !server_stopping_.load();
}

bool Exchange::expects_continue() const {
  // An HTTP/1.0 client does not know interim answers, so its Expect header is ignored.
  return head_.version() >= 11 && beast::iequals(head_[http::field::expect], "100-continue");
}

asio::awaitable<std::expected<std::string, BodyError>> Exchange::read_body(std::size_t limit) {
  using Kind = BodyError::Kind;
  if (body_taken_) co_return std::unexpected(BodyError(Kind::Connection, "request body already read"));
  // Set before the first suspension, so a second call is refused even while this one still waits.
  body_taken_ = true;
  if (parser_.is_done()) {
    body_complete_ = true;
    co_return std::string{};
  }
  // An announced length is checked before "100 Continue" goes out, so a client that waits for it
  // need not send a body that would be refused. With a limit of 1000, a length of 1000 passes and
  // 1001 does not.
  if (const auto length = parser_.content_length(); length && *length > limit) {
    broken_ = true;
    co_return std::unexpected(BodyError(Kind::TooLarge, "length limit exceeded"));
  }
  if (expects_continue()) {
    const core::Status sent = co_await write_raw("HTTP/1.1 100 Continue\r\n\r\n");
    if (!sent) co_return std::unexpected(BodyError(Kind::Connection, sent.error().message()));
  }

  // Takes over the state after the head, so parsing goes on at the body. parser_ must not be asked
  // about the body from here on.
  http::request_parser<http::string_body> body_parser{std::move(parser_)};
  // This also stops a chunked body, whose size is not known beforehand.
  body_parser.body_limit(limit);
  beast::error_code ec;
  // The body, or its start, often comes in the same read as the head.
  if (buffer_.size() != 0) {
    // Only what the parser used is consumed; the rest stays for the read below or for the next
    // request. need_more just says that the bytes at hand were not enough.
    buffer_.consume(body_parser.put(buffer_.data(), ec));
    if (ec == http::error::need_more) ec = {};
  }
  if (!ec && !body_parser.is_done()) {
    // One deadline covers the whole rest of the body, not each piece. It is lifted afterwards, or
    // it would also cut off later operations on the stream.
    stream_.expires_after(read_timeout_);
    co_await http::async_read(stream_, buffer_, body_parser, asio::redirect_error(asio::use_awaitable, ec));
    stream_.expires_never();
  }
  if (ec) {
    broken_ = true;
    // Tested first, as this error has the HTTP category too and would otherwise be reported as
    // malformed.
    if (ec == http::error::body_limit) co_return std::unexpected(BodyError(Kind::TooLarge, "length limit exceeded"));
    co_return std::unexpected(BodyError(is_malformed_body(ec) ? Kind::Malformed : Kind::Connection, ec.message()));
  }
  body_complete_ = true;
  co_return std::move(body_parser.get().body());
}

// Takes the body without waiting, when all of it is already buffered. On nullopt nothing was
// changed, so read_body can still be called if the body was untaken. A client expecting "100
// Continue" needs a write first, which only read_body does.
std::optional<std::string> Exchange::body_at_hand(std::size_t limit) {
  if (body_taken_ || expects_continue()) return std::nullopt;
  if (parser_.is_done()) {
    body_taken_ = true;
    body_complete_ = true;
    return std::string();
  }
  const auto length = parser_.content_length();
  // A chunked body would need decoding. With a length of 500 and 700 bytes buffered, 500 are
  // returned and 200 stay for the next request.
  if (!length || parser_.chunked() || *length > limit || *length > buffer_.size()) return std::nullopt;
  body_taken_ = true;
  body_complete_ = true;
  std::string body(static_cast<const char*>(buffer_.data().data()), static_cast<std::size_t>(*length));
  buffer_.consume(static_cast<std::size_t>(*length));
  return body;
}

std::string Exchange::prepare_head(const ResponseHead& head) {
  // Settled here because the head announces it to the client.
  keep_alive_ = decide_keep_alive();
  const unsigned version = head_.version() == 10 ? 10 : 11;
  const bool no_body = head_.method() == http::verb::head || !status_has_body(head.status);
  const auto length_line = std::find_if(head.headers.begin(), head.headers.end(), [](const HeaderField& field) {
    return core::ascii_iequals(field.name, "content-length");
  });
  // A length that does not parse counts as none, and the body gets another framing.
  const auto length = length_line == head.headers.end() ? std::nullopt : parse_content_length(length_line->value);
  // Comes before the length: an answer to HEAD may announce 500 bytes and send none, and must not
  // be counted as short.
  if (no_body) {
    framing_ = Framing::None;
  } else if (length) {
    framing_ = Framing::Length;
    remaining_ = *length;
  } else if (version == 11) {
    framing_ = Framing::Chunked;
  } else {
    // HTTP/1.0 has no chunks, so only the end of the connection can mark the end of the body.
    framing_ = Framing::UntilClose;
    keep_alive_ = false;
  }
  // A length that does not frame the body is left out.
  const bool with_lengths = framing_ == Framing::None || framing_ == Framing::Length;
  const std::string_view chunked = framing_ == Framing::Chunked ? "Transfer-Encoding: chunked" : "";
  std::string_view connection;
  // HTTP/1.1 stays open unless told otherwise and HTTP/1.0 closes, so only a departure from the
  // default is written.
  if (version == 11 && !keep_alive_) connection = "Connection: close";
  if (version == 10 && keep_alive_) connection = "Connection: keep-alive";
  return wire_head(version, head.status, head.headers, with_lengths, {chunked, connection});
}

asio::awaitable<core::Status> Exchange::write_head(ResponseHead head, std::string_view body_start,
                                                   bool body_complete) {
  if (head_written_) co_return core::fail(core::CoreError::other("response head already written"));
  head_written_ = true;
  // The buffers below only point at this text, the chunk header and body_start, so all three must
  // live until the write is done.
  const std::string text = prepare_head(head);

  // Status line and headers, chunk header, body bytes, chunk end and last
  // chunk: one write.
  std::array<char, 24> chunk_header{};
  std::array<asio::const_buffer, 5> buffers{asio::buffer(text)};
  std::size_t count = 1;
  bool overlong = false;
  switch (framing_) {
    case Framing::None: break;
    case Framing::Length:
      overlong = body_start.size() > remaining_;
      // None of the body is sent then; the head still goes out, and the call fails after the
      // write.
      if (overlong) break;
      remaining_ -= body_start.size();
      buffers[count++] = asio::buffer(body_start.data(), body_start.size());
      break;
    case Framing::UntilClose: buffers[count++] = asio::buffer(body_start.data(), body_start.size()); break;
    case Framing::Chunked:
      // A chunk of size zero would end the body. The size is in hexadecimal: 26 bytes are
      // announced as "1a".
      if (!body_start.empty()) {
        const auto end = fmt::format_to_n(chunk_header.data(), chunk_header.size(), "{:x}\r\n", body_start.size()).out;
        buffers[count++] = asio::buffer(chunk_header.data(), static_cast<std::size_t>(end - chunk_header.data()));
        buffers[count++] = asio::buffer(body_start.data(), body_start.size());
        buffers[count++] = asio::buffer("\r\n", 2);
      }
      if (body_complete) buffers[count++] = asio::buffer("0\r\n\r\n", 5);
      break;
  }
  // Set before the write suspends, so a later write_body or finish is refused.
  if (body_complete && !overlong) finished_ = true;

  beast::error_code ec;
  co_await asio::async_write(stream_, std::span(buffers.data(), count), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    broken_ = true;
    co_return core::fail(io_failure(ec));
  }
  if (overlong) {
    broken_ = true;
    co_return core::fail(core::CoreError::other("answer body longer than its content-length"));
  }
  // A body shorter than announced cannot be followed by another exchange.
  if (finished_ && framing_ == Framing::Length && remaining_ != 0) broken_ = true;
  co_return core::Status{};
}

asio::awaitable<core::Status> Exchange::write_raw(std::string_view bytes) {
  beast::error_code ec;
  co_await asio::async_write(stream_, asio::buffer(bytes.data(), bytes.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    broken_ = true;
    co_return core::fail(io_failure(ec));
  }
  co_return core::Status{};
}

asio::awaitable<core::Status> Exchange::write_body(std::string_view chunk) {
  if (!head_written_ || finished_) co_return core::fail(core::CoreError::other("no answer body is open"));
  if (broken_) co_return core::fail(core::CoreError::other("connection already failed"));
  // As a chunk, an empty piece would be read as the end of the body.
  if (chunk.empty()) co_return core::Status{};
  switch (framing_) {
    // Dropped without an error, so a handler can answer HEAD with the same calls as GET.
    case Framing::None: co_return core::Status{};
    case Framing::UntilClose: co_return co_await write_raw(chunk);
    case Framing::Length: {
      // The piece is refused whole: with 10 bytes remaining, a piece of 11 sends nothing.
      if (chunk.size() > remaining_) {
        broken_ = true;
        co_return core::fail(core::CoreError::other("answer body longer than its content-length"));
      }
      remaining_ -= chunk.size();
      co_return co_await write_raw(chunk);
    }
    case Framing::Chunked: {
      beast::error_code ec;
      co_await asio::async_write(stream_, http::make_chunk(asio::buffer(chunk.data(), chunk.size())),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        broken_ = true;
        co_return core::fail(io_failure(ec));
      }
      co_return core::Status{};
    }
  }
  co_return core::Status{};
}

asio::awaitable<core::Status> Exchange::finish() {
  if (!head_written_ || finished_) co_return core::fail(core::CoreError::other("no answer body is open"));
  // Set even if the rest fails, so the end is not tried twice.
  finished_ = true;
  if (broken_) co_return core::fail(core::CoreError::other("connection already failed"));
  // Only chunked framing has an end mark to send.
  if (framing_ == Framing::Chunked) {
    beast::error_code ec;
    co_await asio::async_write(stream_, http::make_chunk_last(), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      broken_ = true;
      co_return core::fail(io_failure(ec));
    }
  }
  // A body shorter than announced cannot be followed by another exchange.
  if (framing_ == Framing::Length && remaining_ != 0) broken_ = true;
  co_return core::Status{};
}

// Gives the answer up without sending anything. Later calls of write_body and finish fail, so a
// chunked answer never gets its last chunk and does not look complete to the client.
void Exchange::abort() {
  broken_ = true;
  finished_ = true;
}

void Exchange::stop_watching_peer() {
  // The flag is cleared as it is read, so a second call does nothing.
  if (!std::exchange(watching_peer_, false)) return;
  // The peek is the only operation outstanding on the socket by now.
  beast::error_code ignored;
  // This cancels whatever is pending on the socket, so it must not be called during a read or
  // write.
  stream_.socket().cancel(ignored);
}

bool Exchange::peer_left() const { return core::platform::peer_closed(stream_.socket().native_handle()); }

asio::awaitable<core::Status> Exchange::respond(Response response) {
  if (head_written_) co_return core::fail(core::CoreError::other("response head already written"));
  head_written_ = true;
  finished_ = true;
  keep_alive_ = decide_keep_alive();
  // The version comes first, because the framing and the Connection header chosen next depend on
  // it.
  response.version(head_.version() == 10 ? 10 : 11);
  response.prepare_payload();
  response.keep_alive(keep_alive_);
  // Cleared only after prepare_payload, so the answer to HEAD keeps the content-length of the full
  // body.
  if (head_.method() == http::verb::head) response.body().clear();
  beast::error_code ec;
  co_await http::async_write(stream_, response, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    broken_ = true;
    co_return core::fail(io_failure(ec));
  }
  co_return core::Status{};
}

}  // namespace vorn::daemon
