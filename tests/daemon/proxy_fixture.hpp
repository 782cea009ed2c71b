#pragma once

// A running data plane on a free loopback port in front of a fake upstream,
// arranged as the daemon arranges it (connections and transfers spread over
// single-thread workers), and a small blocking HTTP client to talk to it.

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "daemon/http/http_server.hpp"
#include "daemon/http/worker_pool.hpp"
#include "daemon/proxy/data_plane_error.hpp"
#include "daemon/proxy/data_plane_router.hpp"
#include "daemon/state/daemon_state.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_manifest_store.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon::proxy_test {

using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using testkit::FakeReply;
using testkit::FakeRequest;
using testkit::FakeUpstream;

inline constexpr const char* kTestKey = "vk-test-key-1234";

struct PlaneOptions {
  std::string api_key = kTestKey;
  UpstreamClientOptions client;
  int workers = 2;
  DataPlaneLimits limits;
};

class DataPlane {
 public:
  explicit DataPlane(PlaneOptions options = {}) : upstream_(std::make_unique<FakeUpstream>()) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.push_back(std::make_unique<testkit::ScopedEnv>(name, std::nullopt));
    }
    state_ = DaemonState::create(ProxyConfig{upstream_->base_url(), options.api_key, 0},
                                 std::make_unique<testkit::FakeManifestStore>(scratch_.path()), LogRing::create(),
                                 "token");
    workers_ = std::make_unique<WorkerPool>(options.workers);
    auto client = UpstreamClient::create_per_worker(workers_->executors(), options.client);
    EXPECT_TRUE(client);
    plane_ = DataPlaneState::create(*client, state_, options.limits);
    auto server = HttpServer::bind(workers_->context(0), 0);
    EXPECT_TRUE(server);
    server_ = std::move(*server);
    server_->start(build_router(plane_), workers_->executors());
    EXPECT_TRUE(workers_->start());
  }

  ~DataPlane() {
    // Ending the upstream ends every exchange still in flight, so the
    // server's connections can all close.
    upstream_.reset();
    server_->stop();
    std::promise<void> closed;
    auto done = closed.get_future();
    asio::co_spawn(
        workers_->context(0),
        [this, &closed]() -> asio::awaitable<void> {
          co_await server_->wait_closed();
          closed.set_value();
        },
        asio::detached);
    EXPECT_EQ(done.wait_for(testkit::kWaitLimit), std::future_status::ready);
    workers_->stop();
    workers_->join();
  }

  FakeUpstream& upstream() { return *upstream_; }
  std::uint16_t port() const { return server_->local_port(); }
  const DaemonState& state() const { return state_; }
  DataPlaneState& plane() { return plane_; }
  RequestCounters& counters() { return *state_.counters; }
  std::vector<ActivityRecord> activity() const { return state_.activity->recent(ActivityLog::kCapacity); }

  // Waits until no request holds a permit or an in-flight count and the
  // activity log has `entries` entries.
  bool settles_with(std::size_t entries) {
    return testkit::eventually([&] {
      return counters().in_flight.load() == 0 && plane_.limit->available() == ProxyError::kConcurrencyLimit &&
             activity().size() == entries;
    });
  }

 private:
  std::vector<std::unique_ptr<testkit::ScopedEnv>> env_;
  testkit::TempDir scratch_;
  std::unique_ptr<FakeUpstream> upstream_;
  // Before the client, which lives on them.
  std::unique_ptr<WorkerPool> workers_;
  DaemonState state_;
  DataPlaneState plane_;
  std::unique_ptr<HttpServer> server_;
};

using Request = http::request<http::string_body>;
using Answer = http::response<http::string_body>;

inline Request make_request(http::verb verb, std::string target, std::string body = {},
                            std::string host = "127.0.0.1") {
  Request req{verb, target, 11};
  if (!host.empty()) req.set(http::field::host, host);
  req.body() = std::move(body);
  if (verb != http::verb::get && verb != http::verb::head) req.prepare_payload();
  return req;
}

// One blocking connection to the data plane.
class ToolClient {
 public:
  explicit ToolClient(std::uint16_t port) { socket_.connect({asio::ip::address_v4::loopback(), port}); }

  void send(const Request& req) { http::write(socket_, req); }
  // For a request the daemon refuses halfway: writing may then fail.
  void send_ignoring_errors(const Request& req) {
    beast::error_code ec;
    http::write(socket_, req, ec);
  }
  void send_raw(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }

  Answer read(bool head_request = false) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    parser.skip(head_request);
    http::read(socket_, buffer_, parser);
    return parser.release();
  }

  Answer exchange(const Request& req) {
    send(req);
    return read(req.method() == http::verb::head);
  }

  // Reads the answer's head only; the body follows through `read_some`.
  http::response_parser<http::string_body>& read_head() {
    parser_.emplace();
    parser_->body_limit(boost::none);
    http::read_header(socket_, buffer_, *parser_);
    return *parser_;
  }

  // Reads more of the body; false at its end or on a failure.
  bool read_some(beast::error_code& ec) {
    if (parser_->is_done()) return false;
    http::read_some(socket_, buffer_, *parser_, ec);
    return !ec;
  }

  std::string body_so_far() const { return parser_->get().body(); }

  void close() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

 private:
  asio::io_context io_;
  tcp::socket socket_{io_};
  beast::flat_buffer buffer_;
  std::optional<http::response_parser<http::string_body>> parser_;
};

// The "message" of a data-plane error body.
inline std::string error_message(const Answer& answer) {
  const std::string& b = answer.body();
  const std::string prefix = R"({"error":{"message":")";
  const std::string suffix = R"(","type":"vorn_proxy"}})";
  if (!b.starts_with(prefix) || !b.ends_with(suffix)) return "<not an error body: " + b + ">";
  return b.substr(prefix.size(), b.size() - prefix.size() - suffix.size());
}

}  // namespace vorn::daemon::proxy_test
