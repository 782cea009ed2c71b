// Every connector of the registry points its tool's model requests at the
// daemon with the tool's own address, and a request sent there, as the tool
// sends it, is recorded with that tool.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "connectors/formats/wayland_codec.hpp"
#include "daemon/api/diagnostics_report.hpp"
#include "daemon/api/tool_connect.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using testkit::FakeReply;

constexpr char kUsersKey[] = "vk-real-key-0123456789";

enum class Points { Daemon, Upstream, Nowhere };

struct AddressRow {
  std::string id;
  Points points = Points::Daemon;
  std::string asks = "/chat/completions";  // after the address, as the tool asks
  std::string product_file = {};           // in the settings folder: where an installed product keeps its file
};

// The registry's order; "/t/<id>/v1" for every tool that sends model
// requests, but Claude Code, whose base URL comes before its own "/v1".
const std::vector<AddressRow> kAddressRows = {
    {"codex", Points::Daemon, "/responses"},
    {"cursor"},
    {"cline"},
    {"continue"},
    {"aider"},
    {"claude-code", Points::Daemon, "/v1/messages"},
    {"opencode"},
    {"crush"},
    {"qwen"},
    {"kimi"},
    {"hermes"},
    {"gemini", Points::Nowhere},  // no OpenAI-style set-up yet: connect refuses
    {"wayland"},
    {"mcp-generic", Points::Upstream},  // MCP servers: no model requests
    {"openclaw"},
    {"roo-code"},
    {"zed"},
    {"jetbrains", Points::Daemon, "/chat/completions", "JetBrains/IntelliJIdea2024.1/options/ai-assistant.xml"},
    {"vscode-copilot"},
    {"pi"},
    {"droid"},
    {"mistral-vibe"},
    {"goose"},  // its file holds the whole chat URL
    {"openhands"},
    {"mods"},
    {"llm"},
    {"plandex"},
    {"tabby"},
};

// The text of the connector's files; Wayland's is encoded.
std::string wired_files_text(const connectors::Connector& connector) {
  std::string text;
  for (const auto& path : connector.config_paths()) {
    const std::string bytes = testkit::read_if_present(path);
    auto decoded = connectors::formats::decode_wayland_settings(bytes);
    text += connector.id() == "wayland" && decoded ? *decoded : bytes;
  }
  return text;
}

TEST(ToolAddresses, EachConnectorWritesItsToolsAddressAndItsRequestsNameIt) {
  testkit::FakeUpstream upstream;
  upstream.reply_always(FakeReply::json(200, R"({"model":"m","usage":{"prompt_tokens":5,"completion_tokens":2}})"));
  ApiServer server(kUsersKey, upstream.base_url());
  server.start();
  const auto& registry = server.state.connectors->list;
  ASSERT_EQ(registry.size(), kAddressRows.size());
  std::size_t entries = 0;
  for (std::size_t i = 0; i < kAddressRows.size(); ++i) {
    const AddressRow& row = kAddressRows[i];
    const connectors::Connector& connector = *registry[i];
    SCOPED_TRACE(row.id);
    ASSERT_EQ(connector.id(), row.id);
    // Some tools are found by an existing file only; a blank one is wired
    // as a missing one.
    if (!row.product_file.empty()) testkit::write_file(fs::path(std::getenv("XDG_CONFIG_HOME")) / row.product_file, "");
    const auto files = connector.config_paths();
    ASSERT_FALSE(files.empty());
    testkit::write_file(files.front(), " \n");
    const auto receipt = connect_one_tool(server.state, row.id);
    if (row.points == Points::Nowhere) {
      EXPECT_FALSE(receipt);
      EXPECT_EQ(testkit::read_file(files.front()), " \n");
      continue;
    }
    ASSERT_TRUE(receipt) << receipt.error().message;
    const std::string text = wired_files_text(connector);
    if (row.points == Points::Upstream) {
      EXPECT_EQ(receipt->proxy_base, upstream.base_url() + "/mcp");
      EXPECT_EQ(text.find("127.0.0.1:7878"), std::string::npos) << text;
      continue;
    }
    const std::string path = "/t/" + row.id + (row.id == "claude-code" ? "" : "/v1");
    EXPECT_EQ(receipt->proxy_base, "http://127.0.0.1:7878" + path);
    EXPECT_NE(text.find("http://127.0.0.1:7878" + path), std::string::npos) << text;
    EXPECT_EQ(text.find(kUsersKey), std::string::npos) << "the real key in " << row.id << "'s files";

    const Reply answer =
        call(server.port(), {http::verb::post, path + row.asks, std::nullopt, {{"Authorization", "Bearer hpfg-wbkej"}}, "{}"});
    EXPECT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(upstream.requests().back().header("authorization"), std::string("Bearer ") + kUsersKey);
    ++entries;
    ASSERT_TRUE(testkit::eventually([&] { return server.state.activity->recent(100).size() == entries; }));
    EXPECT_EQ(server.state.activity->recent(1).front().tool_id, row.id);
    // Shown with the tool's name, and as the tool's last request.
    const auto listed = nlohmann::json::parse(call(server.port(), {http::verb::get, "/api/activity?limit=1"}).body);
    EXPECT_EQ(listed.at(0)["summary"]["tool_name"], connector.display_name());
    const auto health = collect_tool_health(server.state);
    const auto it = std::find_if(health.begin(), health.end(), [&](const auto& h) { return h.tool == row.id; });
    ASSERT_NE(it, health.end());
    EXPECT_TRUE(it->wired);
    EXPECT_EQ(it->last_request_outcome, "ok");
  }
}

}  // namespace
}  // namespace vorn::daemon::api
