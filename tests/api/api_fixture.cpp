/*
 * Runs the daemon's router on a loopback port inside the test process and talks to it over
 * blocking HTTP/1.1 sockets. The constructor only assembles the state, so a test can swap its
 * handles before start builds the router from them and hands the io_context to two threads. The
 * request helpers each use their own io_context, so a client never waits on the server's threads.
 * The destructor undoes start in a fixed order, because handlers may still refer to members.
 */
#include "tests/api/api_fixture.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "daemon/api/api_router.hpp"
#include "daemon/http/worker_pool.hpp"
#include "daemon/proxy/data_plane_router.hpp"
#include "daemon/proxy/upstream_client.hpp"
#include "tests/kit/daemon_process.hpp"

namespace vorn::daemon::api::testing {
namespace {

using tcp = boost::asio::ip::tcp;

Reply to_reply(const http::response<http::string_body>& res) {
  return Reply{res.result_int(), std::string(res[http::field::content_type]), res.body(), res.keep_alive()};
}

}  // namespace

ApiServer::ApiServer(std::string api_key, std::string upstream) {
  // Environment names are case-sensitive on POSIX, hence both spellings. The guards sit in a
  // member so that they last as long as the server does.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    no_proxy_.push_back(std::make_unique<testkit::ScopedEnv>(name, std::nullopt));
  }
  // The raw pointer is taken before ownership moves into the state, so that store() can still
  // reach the fake. It is valid only while the state keeps this store.
  auto store = std::make_unique<testkit::FakeManifestStore>(home_.vorn() / "backups");
  store_ = store.get();
  state = DaemonState::create(ProxyConfig{std::move(upstream), std::move(api_key), 7878}, std::move(store),
                              LogRing::create(), kIpcToken);
  state.connectors = std::make_shared<const connectors::Registry>(connectors::Registry::build());
}

void ApiServer::start() {
  // Port 0 lets the system pick a free port, which is read back below; port() is 0 until then.
  auto bound = HttpServer::bind(io_, 0);
  ASSERT_TRUE(bound);
  server_ = std::move(*bound);
  port_ = server_->local_port();
  auto client = UpstreamClient::create(io_.get_executor());
  ASSERT_TRUE(client);
  server_->start(build_router(DataPlaneState::create(std::move(*client), state), build_api_router));
  // The work guard keeps run() from returning while no request is pending.
  for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
}

void ApiServer::use_history(std::shared_ptr<history::History> history) {
  // The parameter is empty after this move, so the lines below must read through the state.
  state.history = std::move(history);
  state.activity = state.history->ring();
  state.notifications = std::make_shared<NotificationStore>(state.history->kept_notifications(), state.history);
}

ApiServer::~ApiServer() {
  // Stopping the io_context makes run() return, and only then can the joins finish. Members are
  // destroyed after this body, so no thread may be left using them.
  if (server_) server_->stop();
  io_.stop();
  for (auto& t : threads_) t.join();
  // A blocking task that resumed a request still holds this context's executor.
  vorn::daemon::WorkerPool::ResumeTicket::wait_for_all();
}

bool daemon_answers(std::uint16_t port) {
  return testkit::eventually([&] {
    try {
      return call(port, {http::verb::get, "/api/version", std::nullopt}).status == 200;
    } catch (const std::exception&) {
      // A refused connection makes call throw; it counts as "not yet" and is tried again.
      return false;
    }
  });
}

Reply call(std::uint16_t port, const Call& request) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect({boost::asio::ip::address_v4::loopback(), port});
  http::request<http::string_body> req{request.method, request.target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (request.token) req.set(http::field::authorization, "Bearer " + *request.token);
  // insert keeps earlier fields of the same name, so a test can send a header twice.
  for (const auto& [name, value] : request.headers) req.insert(name, value);
  req.body() = request.body;
  // Sets the length from the body, so it must follow the body's assignment.
  req.prepare_payload();
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  return to_reply(res);
}

LargeReply call_streaming_body(std::uint16_t port, const std::string& head, const std::string& body) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect({boost::asio::ip::address_v4::loopback(), port});
  LargeReply out;
  // If one thread did both, a large write could block on full buffers while the server waits for
  // its answer to be read.
  std::thread writer([&] {
    boost::system::error_code ec;
    boost::asio::write(socket, boost::asio::buffer(head), ec);
    if (!ec) boost::asio::write(socket, boost::asio::buffer(body), ec);
    out.body_sent_whole = !ec;
  });
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  boost::system::error_code ec;
  http::read(socket, buffer, res, ec);
  if (!ec) {
    out.reply = to_reply(res);
    char byte;
    // One more read tells an orderly end (eof) from a reset. It blocks for as long as the server
    // keeps the connection open.
    socket.read_some(boost::asio::buffer(&byte, 1), ec);
    out.closed_cleanly = ec == boost::asio::error::eof;
  }
  // The writer fills body_sent_whole, so the result may be read only after this join.
  writer.join();
  return out;
}

}  // namespace vorn::daemon::api::testing
