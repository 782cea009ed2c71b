/*
 * Tests the list of connectors and the map from id to connector built from it. The list is checked
 * against a fixed table of ids and display names, position by position. Small stub connectors show
 * how the map settles a duplicate id. The last test walks the real registry and checks that
 * connectors with no config paths find nothing, refuse to connect and take no backup.
 */
#include <gtest/gtest.h>

#include "connectors/registry.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/kit/fake_manifest_store.hpp"

namespace vorn::connectors {
namespace {

// Order is part of the contract here: adding or moving a connector means changing this table at
// the same position, and the count below.
TEST(Registry, HoldsTheTwentyEightToolsInOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"codex", "Codex CLI"},
      {"cursor", "Cursor"},
      {"cline", "Cline"},
      {"continue", "Continue.dev"},
      {"aider", "Aider"},
      {"claude-code", "Claude Code"},
      {"opencode", "OpenCode"},
      {"crush", "Crush"},
      {"qwen", "Qwen Code"},
      {"kimi", "Kimi Code"},
      {"hermes", "Hermes"},
      {"gemini", "Gemini CLI"},
      {"wayland", "Wayland"},
      {"mcp-generic", "MCP Generic"},
      {"openclaw", "OpenClaw"},
      {"roo-code", "Roo Code"},
      {"zed", "Zed"},
      {"jetbrains", "JetBrains AI Assistant"},
      {"vscode-copilot", "VS Code Copilot Chat"},
      {"pi", "Pi"},
      {"droid", "Factory Droid"},
      {"mistral-vibe", "Mistral Vibe"},
      {"goose", "Goose"},
      {"openhands", "OpenHands"},
      {"mods", "Mods"},
      {"llm", "llm"},
      {"plandex", "Plandex"},
      {"tabby", "Tabby"},
  };
  const auto registry = connector_registry();
  // This has to be fatal, because the loop indexes registry by the size of expected.
  ASSERT_EQ(registry.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(registry[i]->id(), expected[i].first) << i;
    EXPECT_EQ(registry[i]->display_name(), expected[i].second) << i;
  }
  // A repeated id would collapse into one map entry, so a full count shows that the ids are
  // unique.
  EXPECT_EQ(connector_map(registry).size(), 28u);
}

// Takes the name separately from the id, so two connectors sharing an id can still be told apart.
class FixedIdConnector final : public Connector {
 public:
  FixedIdConnector(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}
  std::string id() const override { return id_; }
  std::string_view display_name() const override { return name_; }
  std::vector<std::filesystem::path> config_paths() const override { return {}; }
  core::Result<std::optional<ToolDescriptor>> detect() const override { return std::optional<ToolDescriptor>{}; }
  core::Result<InstallReceipt> connect(const ConnectContext&, ManifestStore&) const override {
    return core::fail(core::CoreError::other("no"));
  }
  core::Status disconnect(const InstallReceipt&, ManifestStore&) const override { return {}; }
  core::Result<ToolStatus> status(const InstallReceipt*) const override { return ToolStatus::Orphaned; }

 private:
  std::string id_, name_;
};

TEST(Registry, LaterConnectorWinsADuplicateId) {
  ConnectorList list;
  list.push_back(std::make_unique<FixedIdConnector>("x", "first"));
  list.push_back(std::make_unique<FixedIdConnector>("x", "second"));
  // Keep list alive while map is in use; the connectors belong to the list.
  const auto map = connector_map(list);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("x")->display_name(), "second");
}

TEST(Registry, PendingConnectorsTouchNothing) {
  testkit::ConnectorFixture fixture;
  testkit::FakeManifestStore store(fixture.backups);
  for (const auto& connector : connector_registry()) {
    // An empty path list is the sign of a pending connector.
    if (!connector->config_paths().empty()) continue;  // a real connector
    if (connector->id() == "jetbrains") continue;       // real, but lists only existing product files
    auto found = connector->detect();
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->has_value()) << connector->id();
    auto refused = connector->connect({"u", "", 17878}, store);
    ASSERT_FALSE(refused) << connector->id();
    // Other, rather than ConfigParse, shows that the refusal is not about a file's content.
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Other);
  }
  // The store counts snapshots, so zero means that no refused connect got as far as a backup.
  EXPECT_EQ(store.snapshots, 0);
}

}  // namespace
}  // namespace vorn::connectors
