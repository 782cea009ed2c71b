#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl/context.hpp>

#include "core/error.hpp"
#include "daemon/proxy/deadline_sweeper.hpp"
#include "daemon/proxy/upstream_exchange.hpp"
#include "daemon/proxy/upstream_client_options.hpp"
#include "daemon/proxy/upstream_request.hpp"
#include "daemon/proxy/upstream_url.hpp"

namespace vorn::daemon {

class AnswerParser;

// The trust the direct path verifies servers against: libcurl's own CA
// bundle and directory (or the options' bundle in its place, as libcurl
// takes it), so both paths trust the same roots. The roots are loaded on
// the first secure connection. Safe to share between threads.
class DirectTrust {
 public:
  static core::Result<std::shared_ptr<DirectTrust>> create(const UpstreamClientOptions& options);
  boost::asio::ssl::context& context();

 private:
  DirectTrust(std::string ca_file, std::string ca_path);

  const std::string ca_file_;
  const std::string ca_path_;
  std::once_flag loaded_;
  std::optional<boost::asio::ssl::context> context_;
};

// The HTTP/1.1 client of requests no proxy variable applies to, run as one
// coroutine per exchange on a serial executor (a worker's I/O context or a
// strand), with a pool of keep-alive connections per scheme, host and port.
// It keeps libcurl's settings as the client sets them: the connect limit
// (resolving, connecting and the handshake), the read limit and the
// optional whole-exchange limit, TLS verification with SNI, redirects
// followed with the same limit and method rules, no decompression, interim
// 1xx answers read past; and the rules both paths share (forwarding_rules):
// a connection is pooled only when its answer ended exactly at its framing,
// and looked at again just before reuse; a request is sent again (once, on a
// new connection) only when none of it reached the upstream; a 101 is
// refused; credentials stay with their origin.
class DirectEngine : public std::enable_shared_from_this<DirectEngine> {
 public:
  static std::shared_ptr<DirectEngine> create(boost::asio::any_io_executor serial, UpstreamClientOptions options,
                                              std::shared_ptr<DirectTrust> trust);
  ~DirectEngine();
  DirectEngine(const DirectEngine&) = delete;
  DirectEngine& operator=(const DirectEngine&) = delete;

  // Safe from any thread; the exchange reports to `session_executor`.
  std::shared_ptr<UpstreamExchange> start(UpstreamRequest request, UpstreamUrl url,
                                          boost::asio::any_io_executor session_executor);
  // Ends every transfer and closes the pooled connections.
  void shut_down();

  using Clock = std::chrono::steady_clock;
  struct Connection;
  struct Transfer;
  struct Hop;
  struct Attempt;

 private:
  class Mailbox;

  DirectEngine(boost::asio::any_io_executor serial, UpstreamClientOptions options,
               std::shared_ptr<DirectTrust> trust);

  boost::asio::awaitable<void> run(std::shared_ptr<Transfer> t);
  boost::asio::awaitable<Attempt> attempt(Transfer& t, const Hop& hop);
  template <class Stream>
  boost::asio::awaitable<Attempt> exchange_on(Stream& stream, Transfer& t, const Hop& hop, Connection& c);
  template <class Stream>
  boost::asio::awaitable<Attempt> read_body(Stream& stream, Transfer& t, Connection& c, AnswerParser& parser,
                                            bool hand_over_bytes);
  boost::asio::awaitable<std::string> wait_to_hand_over(Transfer& t, std::string_view bytes);
  boost::asio::awaitable<std::unique_ptr<Connection>> connect(Transfer& t, const UpstreamUrl& url, std::string& error);

  void watch_until(Transfer& t, Clock::time_point deadline);
  // The upstream has moved: the read limit counts from now.
  void read_on(Transfer& t);
  std::optional<Clock::time_point> sweep(Clock::time_point now);
  std::unique_ptr<Connection> take_pooled(const UpstreamUrl& url);
  void pool(std::unique_ptr<Connection> c);
  void drop(std::uint64_t id);
  void resume(std::uint64_t id);
  void close();

  const UpstreamClientOptions options_;
  const boost::asio::any_io_executor executor_;
  const std::shared_ptr<DirectTrust> trust_;
  std::shared_ptr<Mailbox> mailbox_;
  std::atomic<std::uint64_t> next_id_{1};

  // On the executor only.
  std::unordered_map<std::uint64_t, std::shared_ptr<Transfer>> transfers_;
  std::unordered_map<std::string, std::vector<std::unique_ptr<Connection>>> pool_;
  std::string pool_key_;  // room for the key looked up
  std::size_t pooled_ = 0;
  bool closed_ = false;
  std::optional<DeadlineSweeper> sweeper_;  // over every transfer's deadline; made with the engine
};

}  // namespace vorn::daemon
