// vorn-daemon killed in the middle of connects, disconnects and batches,
// then restarted: every tool file can still be brought back byte for byte.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/unique_fd.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/loopback_client.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::platform::UniqueFd;

// One file a tool's wiring may touch, with the bytes it has to hold again after a disconnect.
struct ToolFile {
  fs::path path;
  std::optional<std::string> original;  // none: the user has no such file
};

struct Tool {
  std::string id;
  std::vector<ToolFile> files;
};

// Sends a request and does not wait for the answer.
void send_only(std::uint16_t port, const std::string& request) {
  // The descriptor closes as this function returns, so an answer from the daemon is never read.
  UniqueFd fd(testkit::connect_loopback(testkit::LoopbackClient::IPv4, port));
  ASSERT_GE(fd.get(), 0);
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the whole test run. A short send fails the test too, as the daemon would then hold
  // only part of a request.
  ASSERT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // Closing now would not stop the daemon from going on with the request.
}

// Content-Length is taken from the body, so a call without one says 0 and the daemon need not wait
// for more bytes.
std::string post(const std::string& target, const std::string& token, const std::string& body = {}) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class ConnectCrash : public ::testing::Test {
 protected:
  // Files without an original are not created, since their absence is what the last check looks
  // for. The members are all set by the time this body runs, so tools can be read here.
  ConnectCrash() {
    for (const Tool& tool : tools) {
      for (const ToolFile& file : tool.files) {
        if (file.original) testkit::write_file(file.path, *file.original);
      }
    }
  }

  // Each start takes a new free port and replaces port and token, so requests go to the newest
  // daemon. The token is read only after the wait for listening. EXPECT is used because ASSERT
  // cannot return from a function that has a result.
  std::unique_ptr<testkit::DaemonProcess> start(const std::string& name) {
    const std::uint16_t chosen = testkit::free_port();
    auto daemon = std::make_unique<testkit::DaemonProcess>(
        home.home(), name,
        std::vector<std::string>{"--port", std::to_string(chosen), "--upstream", "http://127.0.0.1:9"});
    const bool listening = daemon->wait_listening();
    EXPECT_TRUE(listening) << daemon->out() << daemon->err();
    port = chosen;
    token = testkit::read_file(home.vorn() / "socket-token");
    return daemon;
  }

  // Declared first because the PATH value and the tool paths below are built from it.
  testkit::ScratchHome home;
  testkit::ScopedEnv path{"PATH", (home.home() / "bin").string()};
  testkit::ScopedEnv key{"VORN_API_KEY", "vk-crash-test-key-0001"};
  testkit::ScopedEnv no_port{"VORN_DAEMON_PORT", std::nullopt};
  // The contents are uneven on purpose of the byte comparison: the codex file mixes "\n" with
  // "\r\n", and the claude-code one has no final newline, so a mere reformatting would show.
  const std::vector<Tool> tools = {
      {"codex",
       {{home.home() / ".codex/config.toml", "# mine\nmodel = \"gpt-5\"\r\n"},
        {home.home() / ".codex/vorn.config.toml", std::nullopt}}},
      {"goose",
       {{home.config() / "goose/config.yaml", "GOOSE_PROVIDER: openai\nextensions:\n  developer:\n    enabled: true\n"},
        {home.config() / "goose/custom_providers/vorn.json", std::nullopt}}},
      {"mods", {{home.config() / "mods/mods.yml",
        "# defaults\ndefault-model: gpt-4o\napis:\n  openai:\n    base-url: https://api.openai.test/v1\n"}}},
      {"claude-code", {{home.home() / ".claude/settings.json", "{\"model\": \"opus\"}"}}},
  };
  std::uint16_t port = 0;
  std::string token;
};

TEST_F(ConnectCrash, KilledMidWayEveryToolStillComesBackToTheOriginal) {
  // Tools change every round and actions every second round. Over 16 rounds each of the four tools
  // is connected, disconnected and put first in a batch at least once.
  constexpr int kRounds = 16;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    auto daemon = start("round-" + std::to_string(round));
    const Tool& tool = tools[static_cast<std::size_t>(round) % tools.size()];
    const Tool& next = tools[static_cast<std::size_t>(round + 1) % tools.size()];
    // In every other round another process holds the lock, so the kill
    // lands while a manifest save waits for it.
    const bool lock_held = round % 2 == 0;
    // Opened only after the daemon is listening. The descriptor belongs to the round, so its lock
    // is gone before the next daemon starts.
    UniqueFd lock(::open((home.vorn() / "manifest.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock_held) {
      ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    }
    // Round 5 gives 5 / 2 % 3 = 2, a batch of tools[1] and tools[2], goose and mods; round 6 gives
    // 0, a connect of mods.
    switch (round / 2 % 3) {
      case 0: send_only(port, post("/api/tools/" + tool.id + "/connect", token)); break;
      case 1: send_only(port, post("/api/tools/" + tool.id + "/disconnect", token)); break;
      default:
        send_only(port, post("/api/tools/connect-batch", token,
                             R"({"tool_ids":[")" + tool.id + R"(",")" + next.id + R"("]})"));
    }
    // Rounds without the lock wait from 3 ms (round 1) to 45 ms (round 15), which spreads the kill
    // over different moments of the work.
    std::this_thread::sleep_for(lock_held ? 300ms : std::chrono::milliseconds(round * 3));
    // SIGKILL cannot be caught, so the daemon gets no chance to tidy up. Waiting for its exit
    // keeps two daemons from sharing one home.
    ASSERT_EQ(::kill(daemon->pid(), SIGKILL), 0);
    daemon->wait_exit();
  }

  auto daemon = start("last");
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.id);
    // A kill may have left the tool wired, unwired or in between; connect has to succeed from
    // there before disconnect is tried.
    const testing::Reply wired = testing::call(port, {http::verb::post, "/api/tools/" + tool.id + "/connect", token});
    EXPECT_EQ(wired.status, 200u) << wired.body;
    const testing::Reply unwired =
        testing::call(port, {http::verb::post, "/api/tools/" + tool.id + "/disconnect", token});
    EXPECT_EQ(unwired.status, 200u) << unwired.body;
    for (const ToolFile& file : tool.files) {
      SCOPED_TRACE(file.path.string());
      if (file.original) {
        EXPECT_EQ(testkit::read_file(file.path), *file.original);
      } else {
        EXPECT_FALSE(fs::exists(file.path));
      }
    }
  }
}

}  // namespace
}  // namespace vorn::daemon::api
