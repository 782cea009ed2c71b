#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "core/error.hpp"
#include "daemon/http/own_user_gate.hpp"
#include "daemon/http/router.hpp"

namespace vorn::daemon {

struct HttpServerLimits {
  // A request head, or a body the handler reads, that has not arrived whole
  // by then closes the connection, so a silent peer cannot hold a socket, or
  // a shutdown, forever.
  std::chrono::milliseconds read_timeout = std::chrono::seconds(60);
};

// The HTTP/1.1 server on the loopback listener: one coroutine per
// connection, keep-alive, and a graceful stop that closes idle connections
// and lets every exchange in progress (streamed answers included) finish.
class HttpServer {
 public:
  using Limits = HttpServerLimits;

  // Binds 127.0.0.1 at `port`, and [::1] at the same port where it can (a
  // machine without IPv6, or [::1] held by another program, is logged and
  // served on 127.0.0.1 alone), so no other account holds the loopback that
  // a client of `localhost` may try first. Nothing is accepted before
  // `start`; then only connections that `gate` admits are read from.
  static core::Result<std::unique_ptr<HttpServer>> bind(
      asio::io_context& io, std::uint16_t port, Limits limits = {},
      std::shared_ptr<OwnUserGate> gate = OwnUserGate::for_this_process());

  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The port actually bound (differs from the one asked for only for 0).
  std::uint16_t local_port() const;

  // Serves with `router`. Each connection runs on a strand of the server's
  // I/O context, or, when `workers` are given, on the next of them in turn;
  // each worker must run its handlers one at a time.
  void start(Router router, std::vector<asio::any_io_executor> workers = {});
  // Stops accepting and asks every connection to close once its exchange in
  // progress is done. Safe from any thread.
  void stop();
  // Completes when `stop` has been called and the last connection closed.
  asio::awaitable<void> wait_closed();

  class Connection;

 private:
  HttpServer(asio::io_context& io, std::vector<asio::ip::tcp::acceptor> acceptors, Limits limits,
             std::shared_ptr<OwnUserGate> gate);

  asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor& acceptor);
  asio::any_io_executor next_connection_executor();
  void spawn_connection(asio::ip::tcp::socket socket);
  void connection_closed(const std::shared_ptr<Connection>& connection);
  bool closed();

  asio::io_context& io_;
  asio::strand<asio::io_context::executor_type> strand_;
  // 127.0.0.1's first, then [::1]'s when bound.
  std::vector<asio::ip::tcp::acceptor> acceptors_;
  Limits limits_;
  std::shared_ptr<OwnUserGate> gate_;
  std::shared_ptr<const Router> router_;
  std::vector<asio::any_io_executor> workers_;
  std::size_t next_worker_ = 0;  // on the strand

  std::mutex mutex_;
  bool stopping_ = false;
  std::unordered_set<std::shared_ptr<Connection>> connections_;
};

}  // namespace vorn::daemon
