#include "daemon/http/http_server.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/platform/socket_owner.hpp"
#include "daemon/http/descriptor_shortage.hpp"
#include "daemon/logging/logging.hpp"

namespace vorn::daemon {
namespace {

using tcp = asio::ip::tcp;
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kReadSize = 16 * 1024;

// The operating system's own text, as the start-up reports it.
core::CoreError bind_failure(const beast::error_code& ec) {
  return core::CoreError::other(core::IoError::from_errno(ec.value()).text);
}

beast::error_code listen_on(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  beast::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec && endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  return ec;
}

// [::1] at `port`, beside 127.0.0.1; none, and one line saying why, when
// it cannot be had.
std::optional<tcp::acceptor> ipv6_loopback(asio::io_context& io, std::uint16_t port) {
  tcp::acceptor acceptor(io);
  const beast::error_code ec = listen_on(acceptor, {asio::ip::address_v6::loopback(), port});
  if (!ec) return acceptor;
  const std::string where = fmt::format("[::1]:{}", port);
  if (ec == asio::error::address_family_not_supported || ec == beast::errc::address_not_available) {
    log::info(kLogTarget, "no IPv6 loopback on this machine; serving on 127.0.0.1 only");
  } else if (ec == asio::error::address_in_use) {
    const auto address = core::platform::SocketAddress::parse("::1", port);
    const auto holder = core::platform::kernel_socket_owners()->listener_at(*address);
    if (!holder) {
      log::warn(kLogTarget, where + " is held by another program; serving on 127.0.0.1 only");
    } else {
      const char* who = *holder == ::geteuid() ? " is held by another program" : " is held by another account";
      log::warn(kLogTarget, where + who + "; serving on 127.0.0.1 only", {{"uid", *holder}});
    }
  } else {
    log::warn(kLogTarget, where + " cannot be served; serving on 127.0.0.1 only",
              {{"error", core::IoError::from_errno(ec.value()).text}});
  }
  return std::nullopt;
}

Response plain_status(http::status status, std::string body) {
  Response res = make_response(status, std::move(body), "text/plain; charset=utf-8");
  return res;
}

}  // namespace

class HttpServer::Connection {
 public:
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}

  beast::tcp_stream stream;
  std::atomic<bool> stopping{false};
  bool idle = true;  // touched on the connection's strand only
};

namespace {

asio::awaitable<void> answer_bad_request(beast::tcp_stream& stream) {
  Response res = plain_status(http::status::bad_request, "bad request");
  res.prepare_payload();
  res.keep_alive(false);
  beast::error_code ec;
  co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
}


// A transfer coding other than chunked at the end leaves the body's length
// unknown; read as bodiless, the body would be taken for the next request.
bool body_length_unknown(const http::request_parser<http::empty_body>& parser) {
  return parser.get().count(http::field::transfer_encoding) > 0 && !parser.chunked();
}

// Reads and drops what the peer still sends after our last answer, for a
// bounded time, so that closing does not reset the connection: a reset can
// destroy an answer (say, the refusal of a body too large to read) before the
// peer has read it.
asio::awaitable<void> drain_before_close(beast::tcp_stream& stream) {
  using namespace std::chrono_literals;
  constexpr std::size_t kDrainLimit = 64 * 1024 * 1024;
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  std::array<char, 16 * 1024> scratch;
  std::size_t drained = 0;
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!ec && drained < kDrainLimit && std::chrono::steady_clock::now() < deadline) {
    stream.expires_after(500ms);
    drained += co_await stream.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
  }
}

// Runs one exchange; false when the connection cannot carry another. A
// handler that fails is answered for, or cut off when its answer has begun.
asio::awaitable<bool> serve_exchange(const Router& router, Exchange& exchange) {
  Reply reply;
  try {
    reply = co_await router.dispatch(exchange);
  } catch (const std::exception& e) {
    log::error("vorn_daemon", "request handler failed", {{"error", e.what()}});
    if (exchange.head_written()) {
      exchange.abort();
    } else {
      reply = plain_status(http::status::internal_server_error, "internal error");
    }
  }
  if (reply) {
    if (!exchange.head_written()) co_await exchange.respond(std::move(*reply));
  } else if (!exchange.head_written() && !exchange.finished()) {
    co_await exchange.respond(plain_status(http::status::internal_server_error, "internal error"));
  } else if (!exchange.finished()) {
    exchange.abort();
  }
  co_return exchange.reusable();
}

asio::awaitable<void> serve_connection(std::shared_ptr<HttpServer::Connection> conn,
                                       std::shared_ptr<const Router> router, HttpServer::Limits limits,
                                       std::shared_ptr<OwnUserGate> gate) {
  // Asked here, on the connection's worker, so that accepting stays quick;
  // nothing of a refused connection is read.
  if (!gate->admits(conn->stream.socket().native_handle())) {
    conn->stream.close();
    co_return;
  }
  beast::flat_buffer buffer;
  // Room for a typical request, head and body, in one read.
  buffer.reserve(kReadSize);
  while (!conn->stopping.load()) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(kHeaderLimit);
    // Handlers read the body with their own limit (`Exchange::read_body`).
    parser.body_limit(boost::none);
    beast::error_code ec;
    conn->idle = true;
    conn->stream.expires_after(limits.read_timeout);
    co_await http::async_read_header(conn->stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    // Answers, streamed ones included, are bounded by their handlers.
    conn->stream.expires_never();
    conn->idle = false;
    if (ec) {
      // A head cut short by the shutdown gets no answer.
      const bool malformed = ec.category() == beast::error_code(http::error::bad_method).category() &&
                             ec != http::error::end_of_stream && !conn->stopping.load();
      if (malformed) {
        co_await answer_bad_request(conn->stream);
      }
      break;
    }
    if (body_length_unknown(parser)) {
      co_await answer_bad_request(conn->stream);
      co_await drain_before_close(conn->stream);
      break;
    }
    Exchange exchange(conn->stream, buffer, parser, conn->stopping, limits.read_timeout);
    if (!co_await serve_exchange(*router, exchange)) {
      co_await drain_before_close(conn->stream);
      break;
    }
  }
  beast::error_code ignored;
  conn->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  conn->stream.close();
}

}  // namespace

HttpServer::HttpServer(asio::io_context& io, std::vector<tcp::acceptor> acceptors, Limits limits,
                       std::shared_ptr<OwnUserGate> gate)
    : io_(io), strand_(asio::make_strand(io)), acceptors_(std::move(acceptors)), limits_(limits), gate_(std::move(gate)) {}

HttpServer::~HttpServer() = default;

core::Result<std::unique_ptr<HttpServer>> HttpServer::bind(asio::io_context& io, std::uint16_t port, Limits limits,
                                                           std::shared_ptr<OwnUserGate> gate) {
  std::vector<tcp::acceptor> acceptors;
  acceptors.emplace_back(io);
  if (const auto ec = listen_on(acceptors.front(), {asio::ip::address_v4::loopback(), port})) {
    return core::fail(bind_failure(ec));
  }
  beast::error_code ec;
  if (auto v6 = ipv6_loopback(io, acceptors.front().local_endpoint(ec).port())) acceptors.push_back(std::move(*v6));
  return std::unique_ptr<HttpServer>(new HttpServer(io, std::move(acceptors), limits, std::move(gate)));
}

std::uint16_t HttpServer::local_port() const {
  beast::error_code ec;
  const auto endpoint = acceptors_.front().local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void HttpServer::start(Router router, std::vector<asio::any_io_executor> workers) {
  router_ = std::make_shared<const Router>(std::move(router));
  workers_ = std::move(workers);
  for (auto& acceptor : acceptors_) asio::co_spawn(strand_, accept_loop(acceptor), asio::detached);
}

asio::any_io_executor HttpServer::next_connection_executor() {
  if (workers_.empty()) return asio::make_strand(io_);
  next_worker_ = (next_worker_ + 1) % workers_.size();
  return workers_[next_worker_];
}

asio::awaitable<void> HttpServer::accept_loop(tcp::acceptor& acceptor) {
  for (;;) {
    beast::error_code ec;
    tcp::socket accepted = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (!acceptor.is_open() || ec == asio::error::operation_aborted) co_return;
      // A failed accept ends only that connection; out of descriptors, the
      // connection waits to be accepted until one is free, and the log says
      // why. A brief pause keeps a persistent failure from spinning.
      if (is_descriptor_shortage(ec)) log_descriptor_shortage();
      asio::steady_timer pause(strand_, std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    // Handed to the next worker in turn, whichever loopback it came on.
    const auto protocol = accepted.local_endpoint(ec).protocol();
    const int fd = ec ? -1 : accepted.release(ec);
    if (ec) continue;
    tcp::socket socket(next_connection_executor());
    socket.assign(protocol, fd, ec);
    if (ec) {
      ::close(fd);
      continue;
    }
    spawn_connection(std::move(socket));
  }
}

void HttpServer::spawn_connection(tcp::socket socket) {
  // Answers leave in several writes (head, then body chunks); Nagle's
  // algorithm would hold each behind the peer's delayed acknowledgement.
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  auto conn = std::make_shared<Connection>(std::move(socket));
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    connections_.insert(conn);
  }
  asio::co_spawn(conn->stream.get_executor(), serve_connection(conn, router_, limits_, gate_),
                 [this, conn](std::exception_ptr failure) {
                   if (failure) {
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& e) {
                       log::error("vorn_daemon", "connection failed", {{"error", e.what()}});
                     }
                   }
                   connection_closed(conn);
                 });
}

void HttpServer::connection_closed(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  connections_.erase(connection);
}

bool HttpServer::closed() {
  std::lock_guard lock(mutex_);
  return stopping_ && connections_.empty();
}

void HttpServer::stop() {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    open.assign(connections_.begin(), connections_.end());
  }
  asio::post(strand_, [this] {
    beast::error_code ignored;
    for (auto& acceptor : acceptors_) acceptor.close(ignored);
  });
  for (auto& conn : open) {
    asio::post(conn->stream.get_executor(), [conn] {
      conn->stopping.store(true);
      if (!conn->idle) return;
      // Bytes that arrived just now may have completed the read already, so
      // a cancel alone could be lost: shutting the receive side also ends
      // every read still to come.
      beast::error_code ignored;
      conn->stream.socket().shutdown(tcp::socket::shutdown_receive, ignored);
      conn->stream.cancel();
    });
  }
}

asio::awaitable<void> HttpServer::wait_closed() {
  // Polling keeps this free of cross-thread timer cancellation; shutdown
  // is not latency-sensitive.
  asio::steady_timer tick(co_await asio::this_coro::executor);
  while (!closed()) {
    tick.expires_after(std::chrono::milliseconds(20));
    beast::error_code ec;
    co_await tick.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace vorn::daemon
