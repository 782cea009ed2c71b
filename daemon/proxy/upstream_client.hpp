#pragma once

#include <memory>
#include <span>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/error.hpp"
#include "daemon/proxy/upstream_exchange.hpp"
#include "daemon/proxy/upstream_client_options.hpp"
#include "daemon/proxy/upstream_request.hpp"

namespace vorn::daemon {

class DirectEngine;

// The forwarding HTTP client of the data plane. While no proxy variable is
// set (they are read once, when the client is made, as the process's
// environment stands from its start), a request to a plain http or https
// URL goes through the direct engine, an HTTP/1.1 client on the session's own I/O context; any other
// goes through libcurl, which applies the proxy variables and NO_PROXY.
// Both keep the settings below. libcurl transfers run on the I/O
// context of the session that starts them, multiplexed by libcurl's socket
// interface with the context watching libcurl's sockets itself, so a request
// and its answer move between the tool's connection and the upstream's
// without crossing to another thread. Connections are pooled and reused. TLS
// is verified against the system's roots, the proxy variables are honoured
// (upper-case HTTP_PROXY too), answers are not decompressed, redirects are
// followed within libcurl's protections (no https to http, at most 10
// hops). Both paths keep one set of rules (forwarding_rules.hpp): when a
// request may go again, when a pooled connection may carry one, the refusal
// of 101, credentials only for their origin, the read limit and the words
// for a broken answer. Safe to share between threads.
class UpstreamClient {
 public:
  // One transfer engine on a strand of `io`.
  static core::Result<std::shared_ptr<UpstreamClient>> create(boost::asio::any_io_executor io,
                                                              UpstreamClientOptions options = {});
  // One transfer engine per worker, each with its own connection pool; a
  // transfer runs on the engine of the worker its session runs on. Each
  // worker must run its handlers one at a time on one thread (an I/O context
  // run by one thread).
  static core::Result<std::shared_ptr<UpstreamClient>> create_per_worker(
      std::span<const boost::asio::any_io_executor> workers, UpstreamClientOptions options = {});
  ~UpstreamClient();
  UpstreamClient(const UpstreamClient&) = delete;
  UpstreamClient& operator=(const UpstreamClient&) = delete;

  // Sends the request; call it from a handler of `session_executor`. The
  // exchange reports to that executor; the transfer stops when the exchange
  // is cancelled. Destroying the client
  // ends the transfers still running.
  std::shared_ptr<UpstreamExchange> start(UpstreamRequest request, boost::asio::any_io_executor session_executor);

  class Engine;

 private:
  UpstreamClient(std::vector<std::shared_ptr<Engine>> engines, std::vector<std::shared_ptr<DirectEngine>> direct);
  std::size_t engine_for(const boost::asio::any_io_executor& session_executor) const;

  // One of each per worker (or one of each on a strand).
  std::vector<std::shared_ptr<Engine>> engines_;
  std::vector<std::shared_ptr<DirectEngine>> direct_;
  // A proxy variable applies: every request goes through libcurl.
  bool proxied_;
};

}  // namespace vorn::daemon
