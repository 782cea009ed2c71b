// vorn-daemon run as a child while another process holds the manifest lock:
// the requests that wait for it must not hold up anyone else.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/unique_fd.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/loopback_client.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon::api {
namespace {

using namespace std::chrono_literals;
using core::platform::UniqueFd;

// One loopback connection driven by hand, so that waiting is always bounded.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port)
      : fd_(testkit::connect_loopback(testkit::LoopbackClient::IPv4, port)) {}

  bool connected() const { return fd_.get() >= 0; }
  void send(std::string_view bytes) {
    EXPECT_EQ(::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  // Drops what has come so far, then waits for more; false when nothing
  // came within `limit`.
  bool fresh_bytes_within(std::chrono::milliseconds limit) {
    while (take(0) > 0) {
    }
    return take(static_cast<int>(limit.count())) > 0;
  }

  // Everything that comes until `marker` is among it, or `limit` passes.
  std::string read_until(std::string_view marker, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (received_.find(marker) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || take(static_cast<int>(left.count())) <= 0) break;
    }
    return received_;
  }

 private:
  // Reads what is there after waiting at most `wait_ms`; 0 when nothing
  // came, -1 at the end of the connection.
  ssize_t take(int wait_ms) {
    pollfd watched{fd_.get(), POLLIN, 0};
    if (::poll(&watched, 1, wait_ms) <= 0) return 0;
    std::array<char, 16 * 1024> scratch;
    const ssize_t n = ::recv(fd_.get(), scratch.data(), scratch.size(), 0);
    if (n <= 0) return -1;
    received_.append(scratch.data(), static_cast<std::size_t>(n));
    return n;
  }

  UniqueFd fd_;
  std::string received_;
};

std::string get_request(const std::string& target, const std::string& token = {}) {
  std::string head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!token.empty()) head += "Authorization: Bearer " + token + "\r\n";
  return head + "\r\n";
}

constexpr char kStreamRequest[] =
    "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
    "Content-Length: 2\r\n\r\n{}";

TEST(ManifestLockWait, MenuAndDiagnosticsWaitingForTheLockHoldUpNoOtherConnection) {
  testkit::ScratchHome home;
  testkit::ScopedEnv no_key{"VORN_API_KEY", std::nullopt};
  testkit::ScopedEnv no_port{"VORN_DAEMON_PORT", std::nullopt};
  testkit::FakeUpstream upstream;
  // Chat answers stream an event every 50 ms for longer than the lock is
  // held; the health probe is answered at once.
  upstream.set_handler([](const testkit::FakeRequest& request) {
    if (request.target.ends_with("/health")) return testkit::FakeReply::json(200, "{}");
    return testkit::FakeReply::sse(std::vector<std::string>(200, "{}"), 50ms);
  });
  const std::uint16_t port = testkit::free_port();
  testkit::DaemonProcess daemon(home.home(), "daemon",
                                {"--port", std::to_string(port), "--upstream", upstream.base_url(), "--api-key",
                                 "vk-lock-wait-test-key-01"});
  ASSERT_TRUE(daemon.wait_listening())
      << daemon.out() << daemon.err();
  const std::string token = testkit::read_file(home.vorn() / "socket-token");
  testkit::write_file(home.home() / ".codex" / "config.toml", "model = \"gpt-5\"\n");

  // Connections go to the workers in turn: eight in a row reach every one.
  constexpr int kEveryWorker = 8;
  std::vector<std::unique_ptr<RawConnection>> streams, health;
  for (int i = 0; i < kEveryWorker; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(streams.back()->connected());
    streams.back()->send(kStreamRequest);
    ASSERT_NE(streams.back()->read_until("data: {}", 5s).find("data: {}"), std::string::npos);
  }
  for (int i = 0; i < kEveryWorker; ++i) {
    health.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(health.back()->connected());
  }

  // Another process holds the lock for five seconds, and a connect waits
  // for it with the manifest in hand.
  UniqueFd lock(::open((home.vorn() / "manifest.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(lock);
  ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
  const auto locked_at = std::chrono::steady_clock::now();
  RawConnection connect(port);
  connect.send("POST /api/tools/codex/connect HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
               "\r\nContent-Length: 0\r\n\r\n");
  std::this_thread::sleep_for(300ms);
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int i = 0; i < 16; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(port));
    waiting.back()->send(get_request(i % 4 == 3 ? "/api/diagnostics" : "/api/menu", token));
  }
  std::this_thread::sleep_for(200ms);

  for (int i = 0; i < kEveryWorker; ++i) {
    SCOPED_TRACE(i);
    health[i]->send(get_request("/healthz"));
    EXPECT_NE(health[i]->read_until("\r\n\r\nok", 1s).find("\r\n\r\nok"), std::string::npos);
    EXPECT_TRUE(streams[i]->fresh_bytes_within(1s));
  }
  // All of that happened while the lock was still held.
  EXPECT_LT(std::chrono::steady_clock::now() - locked_at, 4s);
  std::this_thread::sleep_for(5s - (std::chrono::steady_clock::now() - locked_at));
  ::flock(lock.get(), LOCK_UN);

  for (auto& call : waiting) EXPECT_NE(call->read_until("\r\n\r\n{", 10s).find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_NE(connect.read_until("\r\n\r\n{", 10s).find("HTTP/1.1 200 OK"), std::string::npos);
}

}  // namespace
}  // namespace vorn::daemon::api
