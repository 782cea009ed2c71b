#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <future>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "core/platform/unique_fd.hpp"
#include "daemon/http/healthz.hpp"
#include "daemon/http/http_server.hpp"
#include "daemon/http/worker_pool.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_clock.hpp"
#include "tests/kit/foreign_client.hpp"
#include "tests/kit/foreign_listener.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/loopback_client.hpp"
#include "tests/kit/wait_limit.hpp"

namespace vorn::daemon {
namespace {

using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// How long a connection or a stop may take to end: generous on a busy
// machine, yet short of the 60 s read limit a lost wake-up would wait for.
constexpr auto kEndLimit = 30s;

// A server on an ephemeral loopback port with one I/O thread.
class ServerFixture {
 public:
  explicit ServerFixture(Router router, HttpServer::Limits limits = {},
                         std::shared_ptr<OwnUserGate> gate = OwnUserGate::for_this_process()) {
    auto bound = HttpServer::bind(io_, 0, limits, std::move(gate));
    EXPECT_TRUE(bound);
    server_ = std::move(*bound);
    port_ = server_->local_port();
    server_->start(std::move(router));
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ServerFixture() {
    stop();
    io_.stop();
    thread_.join();
  }
  void stop() { server_->stop(); }
  bool wait_closed(std::chrono::milliseconds limit) {
    std::promise<void> done;
    auto future = done.get_future();
    asio::co_spawn(io_, [this, &done]() -> asio::awaitable<void> {
      co_await server_->wait_closed();
      done.set_value();
    }, asio::detached);
    return future.wait_for(limit) == std::future_status::ready;
  }
  std::uint16_t port() const { return port_; }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
};

struct Client {
  asio::io_context io;
  tcp::socket socket{io};
  beast::flat_buffer buffer;

  explicit Client(std::uint16_t port) { socket.connect({asio::ip::address_v4::loopback(), port}); }

  http::response<http::string_body> exchange(http::request<http::string_body> req) {
    req.prepare_payload();
    http::write(socket, req);
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return res;
  }
};

http::request<http::string_body> request(http::verb verb, std::string target, std::string body = {}) {
  http::request<http::string_body> req{verb, target, 11};
  req.set(http::field::host, "127.0.0.1");
  req.body() = std::move(body);
  return req;
}

Router test_router(std::shared_ptr<std::promise<void>> streaming_started = nullptr,
                   std::shared_ptr<std::shared_future<void>> release = nullptr) {
  Router router = healthz_router();
  router.route("/echo", http::verb::post, [](Exchange& ex) -> asio::awaitable<Reply> {
    auto body = co_await ex.read_body(8);
    if (!body) co_return make_response(http::status::internal_server_error, body.error().message(), "text/plain");
    co_return make_response(http::status::ok, *body, "text/plain");
  });
  router.route_any_method("/stream", [streaming_started, release](Exchange& ex) -> asio::awaitable<Reply> {
    ResponseHead head;
    head.headers.push_back({"content-type", "text/event-stream"});
    co_await ex.write_head(std::move(head));
    co_await ex.write_body("data: one\n\n");
    if (streaming_started) {
      streaming_started->set_value();
      asio::steady_timer wait(co_await asio::this_coro::executor);
      while (release->wait_for(0s) != std::future_status::ready) {
        wait.expires_after(5ms);
        co_await wait.async_wait(asio::use_awaitable);
      }
    }
    co_await ex.write_body("data: two\n\n");
    co_await ex.finish();
    co_return std::nullopt;
  });
  return router;
}

TEST(HttpServer, RoutesByPathAndMethod) {
  ServerFixture server(test_router());
  Client client(server.port());
  struct Case {
    http::verb verb;
    std::string target;
    unsigned status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {http::verb::get, "/healthz", 200, "ok"},
      {http::verb::get, "/healthz?x=1", 200, "ok"},
      {http::verb::post, "/healthz", 405, ""},
      {http::verb::get, "/nowhere", 404, ""},
      {http::verb::post, "/echo", 200, ""},
  };
  for (const Case& c : cases) {
    auto res = client.exchange(request(c.verb, c.target));
    EXPECT_EQ(res.result_int(), c.status) << c.target;
    EXPECT_EQ(res.body(), c.body) << c.target;
  }
  auto head = client.exchange(request(http::verb::get, "/healthz"));
  EXPECT_EQ(head[http::field::content_type], "text/plain; charset=utf-8");
}

TEST(HttpServer, BodyIsReadUpToItsLimit) {
  ServerFixture server(test_router());
  {
    Client client(server.port());
    auto res = client.exchange(request(http::verb::post, "/echo", "12345678"));
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(res.body(), "12345678");
    // The connection is kept for the next exchange.
    EXPECT_EQ(client.exchange(request(http::verb::get, "/healthz")).body(), "ok");
  }
  {
    Client client(server.port());
    auto res = client.exchange(request(http::verb::post, "/echo", "123456789"));
    EXPECT_EQ(res.result_int(), 500);
    EXPECT_EQ(res.body(), "length limit exceeded");
    EXPECT_FALSE(res.keep_alive());
  }
  // A body the handler never read ends the connection after the answer.
  Client client(server.port());
  auto res = client.exchange(request(http::verb::post, "/nowhere", "unread"));
  EXPECT_EQ(res.result_int(), 404);
  EXPECT_FALSE(res.keep_alive());
}

TEST(HttpServer, StreamsChunksAndLetsThemFinishAfterStop) {
  auto started = std::make_shared<std::promise<void>>();
  std::promise<void> release_promise;
  auto release = std::make_shared<std::shared_future<void>>(release_promise.get_future().share());
  ServerFixture server(test_router(started, release));
  Client idle(server.port());
  EXPECT_EQ(idle.exchange(request(http::verb::get, "/healthz")).body(), "ok");

  Client streaming(server.port());
  http::write(streaming.socket, request(http::verb::get, "/stream"));
  started->get_future().wait();
  server.stop();
  release_promise.set_value();

  http::response<http::string_body> res;
  http::read(streaming.socket, streaming.buffer, res);
  EXPECT_EQ(res.result_int(), 200);
  EXPECT_TRUE(res.chunked());
  EXPECT_EQ(res.body(), "data: one\n\ndata: two\n\n");
  EXPECT_TRUE(server.wait_closed(kEndLimit));

  // The idle connection was closed, and nothing new is accepted.
  beast::error_code ec;
  http::response<http::string_body> none;
  http::read(idle.socket, idle.buffer, none, ec);
  EXPECT_TRUE(ec);
  tcp::socket late(idle.io);
  late.connect({asio::ip::address_v4::loopback(), server.port()}, ec);
  EXPECT_TRUE(ec);
}

// Whether the peer ends the connection within `limit`, reading and dropping
// what it sends until then.
bool ends_within(tcp::socket& socket, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<char, 512> scratch;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{socket.native_handle(), POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::recv(socket.native_handle(), scratch.data(), scratch.size(), 0);
    if (n <= 0) return true;
  }
}

// The first bytes of a new connection that are there when its coroutine
// starts, as the server stops: the stop must not be lost on a read that has
// already completed, leaving the connection, and the stop, waiting for the
// rest of the head.
TEST(HttpServer, StopEndsAHeadThatArrivesWithIt) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    WorkerPool workers(2);
    auto bound = HttpServer::bind(workers.context(0), 0);
    ASSERT_TRUE(bound);
    HttpServer& server = **bound;
    server.start(test_router(), workers.executors());
    ASSERT_TRUE(workers.start());
    // The connection goes to the second worker, busy until the bytes and
    // the stop are both waiting for it.
    asio::post(workers.context(1), [] { std::this_thread::sleep_for(150ms); });
    Client client(server.local_port());
    std::this_thread::sleep_for(40ms);
    asio::write(client.socket, asio::buffer(std::string_view("GET /healthz HTTP/1.1\r\nHo")));
    std::this_thread::sleep_for(20ms);
    server.stop();

    std::promise<void> closed;
    auto done = closed.get_future();
    asio::co_spawn(
        workers.context(0),
        [&]() -> asio::awaitable<void> {
          co_await server.wait_closed();
          closed.set_value();
        },
        asio::detached);
    const bool ended = done.wait_for(kEndLimit) == std::future_status::ready;
    EXPECT_TRUE(ended);
    client.socket.close();
    if (!ended) done.wait_for(kEndLimit);  // the connection ends with the client
    workers.stop();
    workers.join();
  }
}

TEST(HttpServer, HeadsAndBodiesThatDoNotArriveCloseTheConnection) {
  struct Silence {
    std::string name;
    std::string sent;  // then nothing more
  };
  const std::vector<Silence> rows = {
      {"nothing at all", ""},
      {"half a head", "POST /echo HTTP/1.1\r\nHost: 127"},
      {"a head that announces a body", "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\n"},
      {"part of the body", "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\n12"},
  };
  for (const Silence& row : rows) {
    SCOPED_TRACE(row.name);
    ServerFixture server(test_router(), HttpServer::Limits{.read_timeout = 200ms});
    Client client(server.port());
    asio::write(client.socket, asio::buffer(row.sent));
    // The connection ends by itself; an answer, if any, comes first.
    EXPECT_TRUE(ends_within(client.socket, kEndLimit));
  }
  // A shutdown waits no longer than that for a body that never comes.
  ServerFixture server(test_router(), HttpServer::Limits{.read_timeout = 200ms});
  Client client(server.port());
  asio::write(client.socket, asio::buffer(rows[2].sent));
  std::this_thread::sleep_for(50ms);
  server.stop();
  EXPECT_TRUE(server.wait_closed(kEndLimit));
}

// Up to `count` bytes, fewer when the peer closes first or `limit` passes.
std::string read_up_to(tcp::socket& socket, std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string got;
  std::array<char, 512> scratch;
  while (got.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched{socket.native_handle(), POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::recv(socket.native_handle(), scratch.data(), std::min(scratch.size(), count - got.size()), 0);
    if (n <= 0) break;
    got.append(scratch.data(), static_cast<std::size_t>(n));
  }
  return got;
}

// The exchange adds the lines that frame the body and keep or close the
// connection, and leaves out a length that does not frame it.
TEST(HttpServer, StreamedHeadLinesAsTheyGoOnTheWire) {
  struct Row {
    std::string name;
    std::string request;  // its first line and headers
    unsigned status;
    HeaderList headers;
    std::string wire;  // as the tool reads it
    bool closes = false;
  };
  const std::vector<Row> rows = {
      {"with a length", "GET /answer HTTP/1.1\r\nHost: x\r\n", 200, {{"content-length", "3"}, {"x-a", "1"}},
       "HTTP/1.1 200 OK\r\ncontent-length: 3\r\nx-a: 1\r\n\r\nabc"},
      {"chunked", "GET /answer HTTP/1.1\r\nHost: x\r\n", 200, {{"x-a", "1"}},
       "HTTP/1.1 200 OK\r\nx-a: 1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
      {"a length that is no number", "GET /answer HTTP/1.1\r\nHost: x\r\n", 200, {{"Content-Length", "3x"}},
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
      {"HEAD keeps the length", "HEAD /answer HTTP/1.1\r\nHost: x\r\n", 200, {{"content-length", "9"}},
       "HTTP/1.1 200 OK\r\ncontent-length: 9\r\n\r\n"},
      {"no body for 204", "GET /answer HTTP/1.1\r\nHost: x\r\n", 204, {},
       "HTTP/1.1 204 No Content\r\n\r\n"},
      {"the tool closes", "GET /answer HTTP/1.1\r\nHost: x\r\nConnection: close\r\n", 200,
       {{"content-length", "3"}}, "HTTP/1.1 200 OK\r\ncontent-length: 3\r\nConnection: close\r\n\r\nabc", true},
      {"HTTP/1.0 kept alive", "GET /answer HTTP/1.0\r\nConnection: keep-alive\r\n", 200,
       {{"content-length", "3"}}, "HTTP/1.0 200 OK\r\ncontent-length: 3\r\nConnection: keep-alive\r\n\r\nabc"},
      {"HTTP/1.0 ended by closing", "GET /answer HTTP/1.0\r\nConnection: keep-alive\r\n", 200, {},
       "HTTP/1.0 200 OK\r\n\r\nabc", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Router router = healthz_router();
    router.route_any_method("/answer", [&row](Exchange& ex) -> asio::awaitable<Reply> {
      ResponseHead head{row.status, row.headers};
      const auto written = co_await ex.write_head(std::move(head), "abc", true);
      if (!written) ex.abort();
      co_return std::nullopt;
    });
    ServerFixture server(std::move(router));
    Client client(server.port());
    asio::write(client.socket, asio::buffer(row.request + "\r\n"));
    EXPECT_EQ(read_up_to(client.socket, row.wire.size(), 60s), row.wire);
    if (row.closes) {
      EXPECT_TRUE(ends_within(client.socket, 60s));
    }
  }
}

// A handler that fails before answering is answered for; one that fails
// once its answer has begun, even a whole one, is cut off with the connection.
TEST(HttpServer, AHandlerThatThrowsIsAnsweredForOrCutOff) {
  Router router = healthz_router();
  router.route_any_method("/before", [](Exchange&) -> asio::awaitable<Reply> {
    throw std::runtime_error("before the head");
    co_return std::nullopt;
  });
  router.route_any_method("/streaming", [](Exchange& ex) -> asio::awaitable<Reply> {
    ResponseHead head{200, {}};
    co_await ex.write_head(std::move(head), "abc");
    throw std::runtime_error("while streaming");
  });
  router.route_any_method("/answered", [](Exchange& ex) -> asio::awaitable<Reply> {
    ResponseHead head{200, {{"content-length", "3"}}};
    co_await ex.write_head(std::move(head), "abc", true);
    throw std::runtime_error("after the answer");
  });
  ServerFixture server(std::move(router));
  {
    Client client(server.port());
    const auto res = client.exchange(request(http::verb::get, "/before"));
    EXPECT_EQ(res.result_int(), 500);
    EXPECT_EQ(res.body(), "internal error");
    EXPECT_EQ(client.exchange(request(http::verb::get, "/healthz")).body(), "ok");
  }
  struct Row {
    std::string target;
    std::string wire;  // what the tool reads before the connection ends
  };
  const std::vector<Row> rows = {
      {"/streaming", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"},
      {"/answered", "HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    Client client(server.port());
    // A next request sent along gets no answer: the connection ends first.
    asio::write(client.socket, asio::buffer("GET " + row.target + " HTTP/1.1\r\nHost: x\r\n\r\n"
                                            "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(read_up_to(client.socket, row.wire.size() + 1024, 60s), row.wire);
  }
}

// The head with the start of the body, or all of it, in one write.
TEST(HttpServer, HeadWithTheFirstBodyBytes) {
  struct Row {
    std::string name;
    std::optional<std::size_t> content_length;  // none: chunked
    bool complete;
    std::string body;       // as the tool reads it
    bool keeps_connection;  // the answer ended properly
  };
  const std::vector<Row> rows = {
      {"whole, chunked", std::nullopt, true, "abc", true},
      {"start, chunked", std::nullopt, false, "abcdef", true},
      {"whole, with a length", 3, true, "abc", true},
      {"start, with a length", 6, false, "abcdef", true},
      {"longer than its length", 2, true, "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Router router = healthz_router();
    router.route("/answer", http::verb::get, [&row](Exchange& ex) -> asio::awaitable<Reply> {
      ResponseHead head;
      if (row.content_length) head.headers.push_back({"content-length", std::to_string(*row.content_length)});
      const auto written = co_await ex.write_head(std::move(head), "abc", row.complete);
      if (!written) {
        ex.abort();
        co_return std::nullopt;
      }
      if (!row.complete) {
        co_await ex.write_body("def");
        co_await ex.finish();
      }
      co_return std::nullopt;
    });
    ServerFixture server(std::move(router));
    Client client(server.port());
    http::write(client.socket, request(http::verb::get, "/answer"));
    http::response<http::string_body> res;
    beast::error_code ec;
    http::read(client.socket, client.buffer, res, ec);
    if (!row.keeps_connection) {
      EXPECT_TRUE(ec);
      continue;
    }
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(res.body(), row.body);
    EXPECT_EQ(res.chunked(), !row.content_length);
    EXPECT_EQ(client.exchange(request(http::verb::get, "/healthz")).body(), "ok");
  }
}

// Each connection is served on one worker, the next connection on the next.
TEST(HttpServer, HandsConnectionsToWorkersInTurn) {
  WorkerPool workers(3);
  Router router;
  router.route("/thread", http::verb::get, [](Exchange&) -> asio::awaitable<Reply> {
    std::ostringstream id;
    id << std::this_thread::get_id();
    co_return make_response(http::status::ok, id.str(), "text/plain");
  });
  auto bound = HttpServer::bind(workers.context(0), 0);
  ASSERT_TRUE(bound);
  auto& server = **bound;
  server.start(std::move(router), workers.executors());
  ASSERT_TRUE(workers.start());

  std::vector<std::string> threads;
  for (int i = 0; i < 4; ++i) {
    Client client(server.local_port());
    const std::string first = client.exchange(request(http::verb::get, "/thread")).body();
    EXPECT_EQ(client.exchange(request(http::verb::get, "/thread")).body(), first);
    threads.push_back(first);
  }
  EXPECT_EQ(std::set<std::string>(threads.begin(), threads.begin() + 3).size(), 3u);
  EXPECT_EQ(threads[3], threads[0]);

  server.stop();
  workers.stop();
  workers.join();
}

// Says that every connection's other end belongs to one uid, or left, as
// the test sets it between connections.
class FakeSocketOwners final : public core::platform::SocketOwners {
 public:
  core::platform::PeerOwner peer_of(int) const override {
    std::lock_guard lock(mutex_);
    return peer_;
  }
  std::optional<uid_t> server_of(const core::platform::TcpEnds&) const override { return std::nullopt; }
  std::optional<uid_t> listener_at(const core::platform::SocketAddress&) const override { return std::nullopt; }
  void set(std::optional<uid_t> uid, bool closed = false) {
    std::lock_guard lock(mutex_);
    peer_ = {uid, closed};
  }

 private:
  mutable std::mutex mutex_;
  core::platform::PeerOwner peer_;
};

// What a new connection gets for one request that asks to close after it;
// empty when the server closed without a word.
std::string one_request_on_a_new_connection(std::uint16_t port) {
  Client client(port);
  beast::error_code ec;
  asio::write(client.socket,
              asio::buffer(std::string_view("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")),
              ec);
  return read_up_to(client.socket, 64 * 1024, testkit::kWaitLimit);
}

TEST(HttpServer, ServesOnlyConnectionsOfTheUserWhoRunsIt) {
  struct Row {
    const char* name;
    uid_t user;
    std::optional<uid_t> peer;
    bool served;
    bool closed = false;
  };
  const Row rows[] = {
      {"its own user", 1000, 1000, true},
      {"another user", 1000, 1001, false},
      {"root, at a user's daemon", 1000, 0, false},
      {"a user, at root's daemon", 0, 1000, false},
      {"an owner that cannot be found", 1000, std::nullopt, false},
      {"a peer that left before its look-up", 1000, std::nullopt, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto owners = std::make_shared<FakeSocketOwners>();
    owners->set(row.peer, row.closed);
    ServerFixture server(test_router(), {}, std::make_shared<OwnUserGate>(owners, row.user));
    const std::string answer = one_request_on_a_new_connection(server.port());
    if (row.served) {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    } else {
      EXPECT_EQ(answer, "");
    }
  }
}

TEST(HttpServer, ARefusedUserIsLoggedOncePerMinute) {
  testkit::LogCapture log;
  auto clock = std::make_shared<testkit::FakeClock>(testkit::utc_at(2025, 3, 1));
  auto owners = std::make_shared<FakeSocketOwners>();
  ServerFixture server(test_router(), {}, std::make_shared<OwnUserGate>(owners, 1000, clock));
  const auto refuse = [&](std::optional<uid_t> peer, int times, bool closed = false) {
    owners->set(peer, closed);
    for (int i = 0; i < times; ++i) EXPECT_EQ(one_request_on_a_new_connection(server.port()), "");
  };
  // Peers that left before their look-up (the desktop's check that a daemon
  // listens) take no line, nor the minute's line of an owner not found.
  refuse(std::nullopt, 3, true);
  refuse(1001, 3);
  refuse(1002, 1);
  refuse(std::nullopt, 2);
  clock->advance(59s);
  refuse(1001, 1);
  clock->advance(1s);
  refuse(1001, 1);
  owners->set(1000);
  EXPECT_TRUE(one_request_on_a_new_connection(server.port()).starts_with("HTTP/1.1 200 OK"));

  const std::string refused = "warning vorn_daemon: refused a connection of another user: only the user who runs "
                              "the daemon is served uid=";
  EXPECT_EQ(log.count(refused + "1001 daemon_uid=1000"), 2u);
  EXPECT_EQ(log.count(refused + "1002 daemon_uid=1000"), 1u);
  EXPECT_EQ(log.count("warning vorn_daemon: refused a connection whose user could not be found"), 1u);
  EXPECT_EQ(log.count("refused"), 4u);
}

constexpr char kCloseAfterHealthz[] = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// What a new connection of `kind` gets for one request that asks to close
// after it; "no connection" when it could not connect.
std::string one_request_from(testkit::LoopbackClient kind, std::uint16_t port) {
  const core::platform::UniqueFd client(testkit::connect_loopback(kind, port));
  if (!client) return "no connection";
  const std::string_view request = kCloseAfterHealthz;
  if (::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return "";
  }
  std::string got;
  std::array<char, 4096> scratch;
  const auto deadline = std::chrono::steady_clock::now() + testkit::kWaitLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd readable{client.get(), POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(client.get(), scratch.data(), scratch.size(), 0);
    if (n <= 0) break;
    got.append(scratch.data(), static_cast<std::size_t>(n));
  }
  return got;
}

// Whether this machine has an IPv6 loopback to bind.
bool ipv6_loopback_here() {
  const core::platform::UniqueFd probe(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  return probe && ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

constexpr testkit::LoopbackClient kClientKinds[] = {
    testkit::LoopbackClient::IPv4,       testkit::LoopbackClient::MappedIPv6, testkit::LoopbackClient::IPv4OnLo,
    testkit::LoopbackClient::IPv6,       testkit::LoopbackClient::IPv6OnLo,
};

// Every kind of socket the user's own tools connect with is served, the
// first connection after start and every one after a plain one alike; the
// same kinds from another account get nothing.
TEST(HttpServer, ServesEveryKindOfClientOfItsOwnUserAndNoneOfAnothers) {
  const bool ipv6 = ipv6_loopback_here();
  bool second_user = true;
  for (const auto kind : kClientKinds) {
    SCOPED_TRACE(testkit::client_name(kind));
    if (testkit::on_ipv6_loopback(kind) && !ipv6) continue;
    // A server of its own: its first look-up is this client's.
    ServerFixture server(test_router());
    EXPECT_TRUE(one_request_from(kind, server.port()).starts_with("HTTP/1.1 200 OK\r\n")) << "first connection";
    EXPECT_TRUE(one_request_from(testkit::LoopbackClient::IPv4, server.port()).starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(one_request_from(kind, server.port()).starts_with("HTTP/1.1 200 OK\r\n")) << "after a plain one";
    if (!second_user) continue;
    const auto other = testkit::exchange_as(testkit::kNobody, server.port(), kCloseAfterHealthz, kind);
    second_user = other.ran_as_user;
    if (!second_user) continue;
    EXPECT_TRUE(other.connected);
    EXPECT_EQ(other.received, "");
  }
  if (!ipv6) std::cout << "note: no IPv6 loopback here; its clients were not tried\n";
  if (!second_user) std::cout << "note: this process cannot take a second uid (it needs to be root)\n";
}

// A check that connects and leaves at once (the desktop's look for a running
// daemon) is no stranger: no warning, and the refusal of a stranger still
// gets its line.
TEST(HttpServer, AConnectionThatLeftBeforeItsLookUpIsNoRefusal) {
  testkit::LogCapture log;
  asio::io_context io;
  auto bound = HttpServer::bind(io, 0);
  ASSERT_TRUE(bound);
  auto& server = **bound;
  // Connected and closed before anything is accepted, so its owner is
  // looked up after it left.
  {
    const core::platform::UniqueFd check(testkit::connect_loopback(testkit::LoopbackClient::IPv4, server.local_port()));
    ASSERT_TRUE(check);
  }
  server.start(test_router());
  std::thread serving([&] { io.run(); });
  EXPECT_TRUE(testkit::eventually([&] { return log.contains("a connection"); }));
  server.stop();
  serving.join();
  EXPECT_EQ(log.count("warning"), 0u) << testing::PrintToString(log.lines());
}

// The other loopback's port held by another account leaves the daemon on
// 127.0.0.1, with one line that names the holder.
TEST(HttpServer, AnotherAccountOnTheIpv6LoopbackIsNamedAndIpv4IsServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  if (!ipv6_loopback_here()) GTEST_SKIP() << "no IPv6 loopback here";
  const std::uint16_t port = testkit::free_port();
  testkit::ForeignListener holder(testkit::kNobody, port, testkit::ForeignListener::On::IPv6Loopback);
  ASSERT_TRUE(holder.listening());
  testkit::LogCapture log;
  asio::io_context io;
  auto bound = HttpServer::bind(io, port);
  ASSERT_TRUE(bound) << bound.error().message();
  EXPECT_EQ(log.count("warning vorn_daemon: [::1]:" + std::to_string(port) +
                      " is held by another account; serving on 127.0.0.1 only uid=65534"),
            1u)
      << testing::PrintToString(log.lines());
  EXPECT_EQ(log.lines().size(), 1u) << testing::PrintToString(log.lines());
  auto& server = **bound;
  server.start(test_router());
  std::thread serving([&] { io.run(); });
  EXPECT_TRUE(one_request_from(testkit::LoopbackClient::IPv4, port).starts_with("HTTP/1.1 200 OK\r\n"));
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace vorn::daemon
