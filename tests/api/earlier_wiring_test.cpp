// vorn-daemon started over tools an earlier version wired (Claude Code
// straight to the upstream with the user's key, the others at the plain
// "/v1"): what is as Vorn left it moves to the tool's own address, what the
// user edited since stays, and disconnect still gives the user's own file
// back, bytes and mode.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/hex.hpp"
#include "manifest/manifest_store.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/kit/daemon_process.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using http::verb;
using nlohmann::json;

constexpr char kUsersRealKey[] = "vk-users-real-key-0123456789";

struct EarlierTool {
  std::string id;
  fs::path file;
  std::string users_bytes;  // before the earlier version wired it
  unsigned users_mode;
  std::string wired_bytes;  // as the earlier version left it (or the user after)
  std::string earlier_fingerprint;
  std::string earlier_base;
};

class EarlierWiring : public ::testing::Test {
 protected:
  EarlierWiring() : port(testkit::free_port()), old_base("http://127.0.0.1:" + std::to_string(port) + "/v1") {}

  // The files and the receipt as an earlier version left them, its snapshot
  // of the user's file included.
  void wire_as_earlier(const EarlierTool& tool) {
    auto store = manifest::FileManifestStore::open_default();
    ASSERT_TRUE(store);
    testkit::write_file(tool.file, tool.users_bytes);
    fs::permissions(tool.file, fs::perms(tool.users_mode));
    auto snapshot = store->snapshot(tool.id, tool.file);
    ASSERT_TRUE(snapshot);
    testkit::write_file(tool.file, tool.wired_bytes);
    auto manifest = store->load();
    ASSERT_TRUE(manifest);
    manifest->tools[tool.id] = {tool.id,         core::sha256_hex(tool.earlier_fingerprint), tool.file,
                                snapshot->parent_path(), tool.earlier_base, core::utc_now()};
    ASSERT_TRUE(store->save(*manifest));
  }

  std::unique_ptr<testkit::DaemonProcess> start_daemon(const std::string& name) {
    auto daemon = std::make_unique<testkit::DaemonProcess>(
        home.home(), name, std::vector<std::string>{"--port", std::to_string(port), "--upstream", "http://127.0.0.1:9"});
    EXPECT_TRUE(daemon->wait_listening()) << daemon->out() << daemon->err();
    token = testkit::read_file(home.vorn() / "socket-token");
    return daemon;
  }

  testing::Reply api(verb method, const std::string& target) {
    return testing::call(port, {method, target, token, {}, {}});
  }

  std::map<std::string, std::string> statuses() {
    std::map<std::string, std::string> out;
    for (const json& row : json::parse(api(verb::get, "/api/tools").body)) out[row["id"]] = row["status"];
    return out;
  }

  json receipts() { return json::parse(testkit::read_file(home.vorn() / "manifest.json"))["tools"]; }

  testkit::ScratchHome home;
  testkit::ScopedEnv path{"PATH", (home.home() / "bin").string()};
  testkit::ScopedEnv key{"VORN_API_KEY", kUsersRealKey};
  testkit::ScopedEnv no_color{"NO_COLOR", "1"};
  testkit::ScopedEnv filter{"SPDLOG_LEVEL", std::nullopt};
  std::uint16_t port;
  std::string old_base;
  std::string token;
};

TEST_F(EarlierWiring, WhatIsAsVornLeftItMovesAndWhatTheUserEditedStays) {
  const EarlierTool claude{"claude-code",
                           home.home() / ".claude/settings.json",
                           "{\"model\": \"opus\"}\n",
                           0640,
                           "{\n  \"env\": {\n    \"ANTHROPIC_AUTH_TOKEN\": \"" + std::string(kUsersRealKey) +
                               "\",\n    \"ANTHROPIC_BASE_URL\": \"https://upstream.test/anthropic\"\n  },\n"
                               "  \"model\": \"opus\"\n}\n",
                           "env.ANTHROPIC_BASE_URL=https://upstream.test/anthropic",
                           "https://upstream.test/anthropic"};
  const EarlierTool cursor{"cursor",
                           home.config() / "Cursor/User/settings.json",
                           "{\"editor.fontSize\": 14}",
                           0644,
                           "{\n  \"editor.fontSize\": 14,\n  \"openai.apiKey\": \"hpfg-wbkej\",\n  \"openai.baseUrl\": \"" +
                               old_base + "\"\n}\n",
                           "openai.baseUrl=" + old_base,
                           old_base};
  // Wired by the earlier version, then pointed elsewhere by the user.
  const EarlierTool crush{"crush",
                          home.config() / "crush/crush.json",
                          "{}",
                          0600,
                          "{\n  \"providers\": {\n    \"vorn\": {\n      \"api_key\": \"hpfg-wbkej\",\n"
                          "      \"base_url\": \"http://127.0.0.1:11434/v1\",\n      \"type\": \"openai\"\n    }\n  }\n}\n",
                          "providers.vorn.base_url=" + old_base,
                          old_base};
  for (const EarlierTool* tool : {&claude, &cursor, &crush}) wire_as_earlier(*tool);
  const json before = receipts();

  auto daemon = start_daemon("daemon");
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/t/";
  const std::string claude_text = testkit::read_file(claude.file);
  EXPECT_EQ(claude_text.find(kUsersRealKey), std::string::npos) << claude_text;
  const json claude_settings = json::parse(claude_text);
  EXPECT_EQ(claude_settings["env"]["ANTHROPIC_BASE_URL"], address + "claude-code");
  EXPECT_EQ(claude_settings["env"]["ANTHROPIC_AUTH_TOKEN"], "hpfg-wbkej");
  EXPECT_EQ(claude_settings["model"], "opus");
  EXPECT_EQ(json::parse(testkit::read_file(cursor.file))["openai.baseUrl"], address + "cursor/v1");
  EXPECT_EQ(testkit::read_file(crush.file), crush.wired_bytes);

  const json after = receipts();
  EXPECT_EQ(after["claude-code"]["proxy_base"], address + "claude-code");
  EXPECT_EQ(after["cursor"]["proxy_base"], address + "cursor/v1");
  for (const char* id : {"claude-code", "cursor"}) EXPECT_EQ(after[id]["backup_dir"], before[id]["backup_dir"]) << id;
  EXPECT_EQ(after["crush"], before["crush"]);
  EXPECT_EQ(statuses(), (std::map<std::string, std::string>{
                            {"claude-code", "routed"}, {"crush", "drifted"}, {"cursor", "routed"}}));
  const std::string log = daemon->out() + daemon->err();
  for (const char* id : {"claude-code", "cursor"}) {
    EXPECT_NE(log.find("tool wired by an earlier version moved to its own address tool=" + std::string(id)),
              std::string::npos)
        << log;
  }
  EXPECT_NE(log.find("tool wired by an earlier version left as it is: its file changed since tool=crush"),
            std::string::npos)
      << log;

  // Up to date, a later start changes nothing.
  daemon.reset();
  const std::string manifest_bytes = testkit::read_file(home.vorn() / "manifest.json");
  daemon = start_daemon("again");
  EXPECT_EQ(testkit::read_file(home.vorn() / "manifest.json"), manifest_bytes);

  for (const EarlierTool* tool : {&claude, &cursor}) {
    SCOPED_TRACE(tool->id);
    const testing::Reply unwired = api(verb::post, "/api/tools/" + tool->id + "/disconnect");
    ASSERT_EQ(unwired.status, 200u) << unwired.body;
    EXPECT_EQ(testkit::read_file(tool->file), tool->users_bytes);
    EXPECT_EQ(testkit::file_mode(tool->file), tool->users_mode);
  }
}

// Wired by an earlier version in a form its plain command did not route
// with (Qwen Code without its auth type and model), and an Aider block that
// version added to shell start-up files: at start the tool is set up for its
// plain command over the same backups, the block goes where it is as
// written, and an edited one stays, named in Diagnostics.
TEST_F(EarlierWiring, AToolIsSetUpForItsPlainCommandAndAiderExportsLeaveTheStartUpFiles) {
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/t/qwen/v1";
  json providers = json::array();
  for (const char* tier : {"vorn-auto", "vorn-fast", "vorn-standard", "vorn-reasoning"}) {
    providers.push_back({{"baseUrl", address}, {"envKey", "VORN_API_KEY"}, {"id", tier}, {"name", tier}});
  }
  const json earlier_qwen = {
      {"env", {{"VORN_API_KEY", "hpfg-wbkej"}}}, {"modelProviders", {{"openai", providers}}}, {"theme", "dark"}};
  const EarlierTool qwen{"qwen", home.home() / ".qwen/settings.json", "{\"theme\": \"dark\"}\n", 0644,
                         earlier_qwen.dump(2) + "\n", "modelProviders.openai[vorn].baseUrl=" + address, address};
  wire_as_earlier(qwen);
  const json before = receipts();

  const std::string block_start = "# >>> vorn-managed (do not edit between markers) >>>\n";
  const std::string block_end = "# <<< vorn-managed <<<\n";
  const std::string users = "export OPENAI_API_KEY=sk-users-own\n";
  testkit::write_file(home.home() / ".bashrc",
                      users + "\n" + block_start + "export OPENAI_API_BASE='http://127.0.0.1:7878/t/aider/v1'\n" +
                          "export OPENAI_API_KEY='hpfg-wbkej'\n" + block_end);
  const std::string edited_zshrc = block_start + "export OPENAI_API_BASE='http://127.0.0.1:7878/t/aider/v1'\n" +
                                   "export OPENAI_API_KEY='sk-edited'\n" + block_end;
  testkit::write_file(home.home() / ".zshrc", edited_zshrc);

  auto daemon = start_daemon("daemon");
  const json settings = json::parse(testkit::read_file(qwen.file));
  EXPECT_EQ(settings["security"]["auth"]["selectedType"], "openai");
  EXPECT_EQ(settings["model"]["name"], "vorn-auto");
  EXPECT_EQ(settings["theme"], "dark");
  const json after = receipts();
  EXPECT_EQ(after["qwen"]["backup_dir"], before["qwen"]["backup_dir"]);
  EXPECT_NE(after["qwen"]["managed_hash"], before["qwen"]["managed_hash"]);
  EXPECT_EQ(statuses(), (std::map<std::string, std::string>{{"qwen", "routed"}}));
  EXPECT_EQ(testkit::read_file(home.home() / ".bashrc"), users);
  EXPECT_EQ(testkit::read_file(home.home() / ".zshrc"), edited_zshrc);
  const std::string log = daemon->out() + daemon->err();
  EXPECT_NE(log.find("tool wired by an earlier version now set up for its plain command tool=qwen"), std::string::npos)
      << log;
  EXPECT_NE(log.find("left there: edited since file=" + (home.home() / ".zshrc").string()), std::string::npos) << log;

  const testing::Reply report = api(verb::get, "/api/diagnostics");
  ASSERT_EQ(report.status, 200u) << report.body;
  EXPECT_EQ(json::parse(report.body)["edited_shell_exports"], json::array({(home.home() / ".zshrc").string()}));

  const testing::Reply unwired = api(verb::post, "/api/tools/qwen/disconnect");
  ASSERT_EQ(unwired.status, 200u) << unwired.body;
  EXPECT_EQ(testkit::read_file(qwen.file), qwen.users_bytes);
}

}  // namespace
}  // namespace vorn::daemon::api
