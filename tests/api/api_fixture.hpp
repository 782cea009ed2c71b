#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http.hpp>

#include "daemon/http/http_server.hpp"
#include "daemon/state/daemon_state.hpp"
#include "tests/kit/fake_manifest_store.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon::api::testing {

inline const std::string kIpcToken = std::string(32, 'c') + std::string(32, '7');
inline const std::pair<std::string, std::string> kJson{"Content-Type", "application/json"};

// A daemon state over a fake manifest store, served by the daemon's whole
// router (health, data plane, control API, fallback) on a free loopback
// port; the data plane forwards to `upstream`.
class ApiServer {
 public:
  explicit ApiServer(std::string api_key = {}, std::string upstream = "https://upstream.test");
  ~ApiServer();

  DaemonState state;
  testkit::FakeManifestStore& store() { return *store_; }
  std::uint16_t port() const { return port_; }

  // Builds the router from `state` and starts serving; call once, after any
  // change to the state's handles.
  void start();
  // Keeps the history in this one (in a file) instead of in memory: its
  // ring and notifications become the state's. Before `start`.
  void use_history(std::shared_ptr<history::History> history);

 private:
  testkit::ScratchHome home_;
  testkit::FakeManifestStore* store_ = nullptr;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
  std::unique_ptr<HttpServer> server_;
  std::vector<std::unique_ptr<testkit::ScopedEnv>> no_proxy_;
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;
};

struct Reply {
  unsigned status = 0;
  std::string content_type;
  std::string body;
  bool keep_alive = true;
};

// One request on its own connection. `token` none sends no Authorization;
// `headers` are added as given (raw bytes allowed).
struct Call {
  http::verb method = http::verb::get;
  std::string target;
  std::optional<std::string> token = kIpcToken;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
Reply call(std::uint16_t port, const Call& request);

// Waits until a daemon on the port answers /api/version; false when none
// did within the wait limit.
bool daemon_answers(std::uint16_t port);

// Sends the head and the body from a second thread while the answer is read,
// so an answer given before the body is taken is seen; then reports whether
// the server ended the connection in order (end of stream, not a reset) and
// took the whole body without resetting the connection.
struct LargeReply {
  Reply reply;
  bool closed_cleanly = false;
  bool body_sent_whole = false;  // the peer took every byte, no reset
};
LargeReply call_streaming_body(std::uint16_t port, const std::string& head, const std::string& body);

}  // namespace vorn::daemon::api::testing
