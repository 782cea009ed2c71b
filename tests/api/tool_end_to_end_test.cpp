// vorn-daemon run as a child in a scratch home: Codex wired, drifted,
// unwired byte for byte, paused and resumed through the control API.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/api/api_fixture.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using http::verb;
using nlohmann::json;

// Mixes CRLF and LF line endings, comments and odd spacing, so a restore that parsed the file and
// wrote it out again would not match byte for byte.
constexpr char kUserConfig[] =
    "# my codex settings\n"
    "model = \"gpt-5\"\r\n"
    "\n"
    "[history]\n"
    "persistence = \"none\"   # keep nothing\n";

class EndToEnd : public ::testing::Test {
 protected:
  // The token is read only after wait_listening, when the daemon has started up. Nothing in the
  // test sends traffic through the proxy, so the upstream address needs no server behind it.
  EndToEnd()
      : port(testkit::free_port()),
        daemon(home.home(), "daemon", {"--port", std::to_string(port), "--upstream", "http://127.0.0.1:9"}) {
    daemon.wait_listening();
    token = testkit::read_file(home.vorn() / "socket-token");
  }

  std::string log() const { return daemon.out() + daemon.err(); }
  // Searches standard output only, whereas log() joins both streams for failure messages.
  bool log_lacks_listening() const { return daemon.out().find("listening on") == std::string::npos; }

  testing::Reply api(verb method, const std::string& target) {
    return testing::call(port, {method, target, token, {}, {}});
  }
  // Fetches the list anew on each call, so the status reflects the files as they are now. A list
  // without a codex row gives "absent", which no expectation here accepts.
  std::string codex_status() {
    const testing::Reply listed = api(verb::get, "/api/tools");
    EXPECT_EQ(listed.status, 200u) << listed.body;
    for (const json& row : json::parse(listed.body)) {
      if (row["id"] == "codex") return row["status"];
    }
    return "absent";
  }

  // Members are initialised in this order whatever the constructor names first. The scratch home
  // and the environment overrides have to come before daemon, or the child would start with the
  // caller's settings.
  testkit::ScratchHome home;
  // Replaces the whole search path, so programs installed on the machine running the test are not
  // found through it.
  testkit::ScopedEnv path{"PATH", (home.home() / "bin").string()};
  testkit::ScopedEnv no_key{"VORN_API_KEY", std::nullopt};
  testkit::ScopedEnv no_color{"NO_COLOR", "1"};
  testkit::ScopedEnv filter{"SPDLOG_LEVEL", std::nullopt};
  fs::path config = home.home() / ".codex" / "config.toml";
  fs::path profile = home.home() / ".codex" / "vorn.config.toml";
  std::uint16_t port;
  // Declared after home and the overrides, so it is also destroyed before them.
  testkit::DaemonProcess daemon;
  std::string token;
};

TEST_F(EndToEnd, CodexIsWiredDriftsIsUnwiredByteForBytePausedAndResumed) {
  ASSERT_FALSE(log_lacks_listening()) << log();
  testkit::write_file(config, kUserConfig);
  EXPECT_EQ(codex_status(), "unconfigured");

  const testing::Reply wired = api(verb::post, "/api/tools/codex/connect");
  ASSERT_EQ(wired.status, 200u) << wired.body;
  EXPECT_EQ(json::parse(wired.body)["proxy_base"], "http://127.0.0.1:" + std::to_string(port) + "/t/codex/v1");
  EXPECT_NE(testkit::read_file(config).find("[model_providers.vorn]"), std::string::npos);
  EXPECT_TRUE(fs::exists(profile));
  EXPECT_EQ(codex_status(), "routed");
  // The receipt names every file the connect changed, as set-up shows them.
  const json changed = {config.string(), profile.string()};
  EXPECT_EQ(json::parse(wired.body)["changed_files"], changed);
  EXPECT_EQ(json::parse(testkit::read_file(home.vorn() / "manifest.json"))["tools"]["codex"]["changed_files"], changed);

  const std::string wired_text = testkit::read_file(config);
  std::string edited = wired_text;
  // Swaps four characters for four, turning the end of the wired address from /v1 into /v2. The
  // text must be present: replace throws std::out_of_range when given npos.
  edited.replace(edited.find("/v1\""), 4, "/v2\"");
  testkit::write_file(config, edited);
  EXPECT_EQ(codex_status(), "drifted");

  const testing::Reply unwired = api(verb::post, "/api/tools/codex/disconnect");
  ASSERT_EQ(unwired.status, 200u) << unwired.body;
  // The answer names the files put back: the user's config.toml, and the
  // profile file, which the connect made and the disconnect removed.
  EXPECT_EQ(json::parse(unwired.body), json({{"tool", "codex"},
                                             {"restored_from_backup", true},
                                             {"restored_files", {config.string(), profile.string()}}}));
  // The file was edited after the connect, yet the original comes back whole and the edit is
  // dropped, as a restore from the backup does.
  EXPECT_EQ(testkit::read_file(config), kUserConfig);
  EXPECT_FALSE(fs::exists(profile));

  // Wires the tool again, because the disconnect above left nothing for pause to take down.
  ASSERT_EQ(api(verb::post, "/api/tools/codex/connect").status, 200u);
  const testing::Reply paused = api(verb::post, "/api/proxy/pause");
  ASSERT_EQ(paused.status, 200u) << paused.body;
  // Compares the raw body rather than parsed JSON, so the order of the keys is checked too.
  EXPECT_EQ(paused.body, R"({"disconnected":[{"tool":"codex","restored_from_backup":true}],"failed":[]})");
  const std::string listing = testkit::read_file(home.vorn() / "paused.json");
  // The time in the middle differs on each run, so only the text around it is compared: the
  // two-space layout before it and the UTC offset after it.
  EXPECT_TRUE(listing.starts_with("{\n  \"tool_ids\": [\n    \"codex\"\n  ],\n  \"paused_at\": \"")) << listing;
  EXPECT_TRUE(listing.ends_with("+00:00\"\n}")) << listing;
  EXPECT_EQ(testkit::read_file(config), kUserConfig);
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_EQ(json::parse(api(verb::get, "/api/status").body)["paused"], true);

  const testing::Reply resumed = api(verb::post, "/api/proxy/resume");
  ASSERT_EQ(resumed.status, 200u) << resumed.body;
  EXPECT_EQ(resumed.body, R"({"connected":["codex"],"failed":[]})");
  // Resume removes the listing, and the status route then reports paused as false.
  EXPECT_FALSE(fs::exists(home.vorn() / "paused.json"));
  EXPECT_EQ(codex_status(), "routed");
  EXPECT_EQ(json::parse(api(verb::get, "/api/status").body)["paused"], false);

  // The local name hides the method from its own initialiser onwards, so this-> is needed.
  const std::string log = this->log();
  EXPECT_NE(log.find("tool wired via /api/tools/codex/connect tool=codex"), std::string::npos) << log;
  EXPECT_NE(log.find("tool unwired via /api/tools/codex/disconnect tool=codex restored=true"), std::string::npos);
  // The counts match the bodies above: one tool taken down by the pause and one wired again by the
  // resume.
  EXPECT_NE(log.find("routing paused via /api/proxy/pause disconnected=1 failed=0"), std::string::npos);
  EXPECT_NE(log.find("routing resumed via /api/proxy/resume connected=1 failed=0"), std::string::npos);
}

}  // namespace
}  // namespace vorn::daemon::api
