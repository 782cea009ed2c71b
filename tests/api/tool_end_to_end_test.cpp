// vorn-daemon run as a child in a scratch home: Codex wired, drifted,
// unwired byte for byte, paused and resumed through the control API.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/api/api_fixture.hpp"
#include "tests/kit/scratch_home.hpp"

extern char** environ;

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using http::verb;
using nlohmann::json;

constexpr char kUserConfig[] =
    "# my codex settings\n"
    "model = \"gpt-5\"\r\n"
    "\n"
    "[history]\n"
    "persistence = \"none\"   # keep nothing\n";

std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

// The daemon as a child process, killed at the end.
class Daemon {
 public:
  Daemon(const fs::path& home, std::uint16_t port) : log_(home / "daemon.out") {
    const std::string binary = std::string(VORN_BINARY_DIR) + "/bin/vorn-daemon";
    std::vector<std::string> args = {binary, "--port", std::to_string(port), "--upstream", "http://127.0.0.1:9"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    EXPECT_EQ(posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Daemon() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string log() const { return fs::exists(log_) ? testkit::read_file(log_) : ""; }

 private:
  fs::path log_;
  pid_t pid_ = -1;
};

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() : port(free_port()), daemon(home.home(), port) {
    const fs::path token_file = home.vorn() / "socket-token";
    for (int k = 0; k < 500 && log_lacks_listening(); ++k) std::this_thread::sleep_for(20ms);
    token = testkit::read_file(token_file);
  }

  bool log_lacks_listening() const { return daemon.log().find("listening on") == std::string::npos; }

  testing::Reply api(verb method, const std::string& target) {
    return testing::call(port, {method, target, token, {}, {}});
  }
  std::string codex_status() {
    const testing::Reply listed = api(verb::get, "/api/tools");
    EXPECT_EQ(listed.status, 200u) << listed.body;
    for (const json& row : json::parse(listed.body)) {
      if (row["id"] == "codex") return row["status"];
    }
    return "absent";
  }

  testkit::ScratchHome home;
  testkit::ScopedEnv path{"PATH", (home.home() / "bin").string()};
  testkit::ScopedEnv no_key{"VORN_API_KEY", std::nullopt};
  testkit::ScopedEnv no_color{"NO_COLOR", "1"};
  testkit::ScopedEnv filter{"SPDLOG_LEVEL", std::nullopt};
  fs::path config = home.home() / ".codex" / "config.toml";
  fs::path profile = home.home() / ".codex" / "vorn.config.toml";
  std::uint16_t port;
  Daemon daemon;
  std::string token;
};

TEST_F(EndToEnd, CodexIsWiredDriftsIsUnwiredByteForBytePausedAndResumed) {
  ASSERT_FALSE(log_lacks_listening()) << daemon.log();
  testkit::write_file(config, kUserConfig);
  EXPECT_EQ(codex_status(), "unconfigured");

  const testing::Reply wired = api(verb::post, "/api/tools/codex/connect");
  ASSERT_EQ(wired.status, 200u) << wired.body;
  EXPECT_EQ(json::parse(wired.body)["proxy_base"], "http://127.0.0.1:" + std::to_string(port) + "/v1");
  EXPECT_NE(testkit::read_file(config).find("[model_providers.vorn]"), std::string::npos);
  EXPECT_TRUE(fs::exists(profile));
  EXPECT_EQ(codex_status(), "routed");

  const std::string wired_text = testkit::read_file(config);
  std::string edited = wired_text;
  edited.replace(edited.find("/v1\""), 4, "/v2\"");
  testkit::write_file(config, edited);
  EXPECT_EQ(codex_status(), "drifted");

  const testing::Reply unwired = api(verb::post, "/api/tools/codex/disconnect");
  ASSERT_EQ(unwired.status, 200u) << unwired.body;
  EXPECT_EQ(unwired.body, R"({"tool":"codex","restored_from_backup":true})");
  EXPECT_EQ(testkit::read_file(config), kUserConfig);
  EXPECT_FALSE(fs::exists(profile));

  ASSERT_EQ(api(verb::post, "/api/tools/codex/connect").status, 200u);
  const testing::Reply paused = api(verb::post, "/api/proxy/pause");
  ASSERT_EQ(paused.status, 200u) << paused.body;
  EXPECT_EQ(paused.body, R"({"disconnected":[{"tool":"codex","restored_from_backup":true}],"failed":[]})");
  const std::string listing = testkit::read_file(home.vorn() / "paused.json");
  EXPECT_TRUE(listing.starts_with("{\n  \"tool_ids\": [\n    \"codex\"\n  ],\n  \"paused_at\": \"")) << listing;
  EXPECT_TRUE(listing.ends_with("+00:00\"\n}")) << listing;
  EXPECT_EQ(testkit::read_file(config), kUserConfig);
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_EQ(json::parse(api(verb::get, "/api/status").body)["paused"], true);

  const testing::Reply resumed = api(verb::post, "/api/proxy/resume");
  ASSERT_EQ(resumed.status, 200u) << resumed.body;
  EXPECT_EQ(resumed.body, R"({"connected":["codex"],"failed":[]})");
  EXPECT_FALSE(fs::exists(home.vorn() / "paused.json"));
  EXPECT_EQ(codex_status(), "routed");
  EXPECT_EQ(json::parse(api(verb::get, "/api/status").body)["paused"], false);

  const std::string log = daemon.log();
  EXPECT_NE(log.find("tool wired via /api/tools/codex/connect tool=codex"), std::string::npos) << log;
  EXPECT_NE(log.find("tool unwired via /api/tools/codex/disconnect tool=codex restored=true"), std::string::npos);
  EXPECT_NE(log.find("routing paused via /api/proxy/pause disconnected=1 failed=0"), std::string::npos);
  EXPECT_NE(log.find("routing resumed via /api/proxy/resume connected=1 failed=0"), std::string::npos);
}

}  // namespace
}  // namespace vorn::daemon::api
