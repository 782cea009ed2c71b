// Each connector changes its tool's own files and nothing else: no shell
// start-up file, nothing another program reads. One row per connector names
// the files that are its tool's own, relative to the home folder.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connectors/registry.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/kit/fake_manifest_store.hpp"

namespace vorn::connectors {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_file;
using HomeFiles = std::map<std::string, std::string>;

struct OwnFiles {
  std::string id;
  std::set<std::string> files;  // relative to the home folder
};

// The files each tool reads its own settings from. VS Code's settings file
// holds the settings of its extensions (Cline, Roo Code, Copilot Chat), each
// under its own keys; the MCP clients are the clients whose servers are set.
const std::vector<OwnFiles>& own_files() {
  static const std::vector<OwnFiles> rows = {
      {"codex", {".codex/config.toml", ".codex/vorn.config.toml"}},
      {"cursor", {".config/Cursor/User/settings.json"}},
      {"cline", {".config/Code/User/settings.json"}},
      {"continue", {".continue/config.json", ".continue/config.yaml"}},
      {"aider", {".aider.conf.yml"}},
      {"claude-code", {".claude/settings.json"}},
      {"opencode", {".config/opencode/opencode.json"}},
      {"crush", {".config/crush/crush.json"}},
      {"qwen", {".qwen/settings.json"}},
      {"kimi", {".kimi/config.toml"}},
      {"hermes", {".hermes/config.yaml"}},
      {"gemini", {".gemini/settings.json"}},
      {"wayland", {".config/Wayland/config/wayland-config.txt"}},
      {"mcp-generic",
       {".config/Claude/claude_desktop_config.json", ".config/zed/settings.json", ".cursor/mcp.json",
        ".config/chatgpt-mcp/config.json"}},
      {"openclaw", {".openclaw/openclaw.json"}},
      // Roo Code's list names its extension's storage folder too (for
      // preflight), which is its own and which connect does not write.
      {"roo-code", {".config/Code/User/settings.json", ".config/Code/User/globalStorage/rooveterinaryinc.roo-cline"}},
      {"zed", {".config/zed/settings.json"}},
      {"jetbrains", {".config/JetBrains/IntelliJIdea2024.1/options/ai-assistant.xml"}},
      {"vscode-copilot", {".config/Code/User/settings.json", ".config/Code - Insiders/User/settings.json"}},
      {"pi", {".pi/agent/models.json"}},
      {"droid", {".factory/settings.json"}},
      {"mistral-vibe", {".vibe/config.toml"}},
      {"goose", {".config/goose/config.yaml", ".config/goose/custom_providers/vorn.json"}},
      {"openhands", {".openhands/config.toml"}},
      {"mods", {".config/mods/mods.yml"}},
      {"llm", {".config/io.datasette.llm/extra-openai-models.yaml", ".config/io.datasette.llm/keys.json"}},
      {"plandex", {".plandex-home-v2/accounts/default/custom-models.json"}},
      {"tabby", {".tabby/config.toml"}},
  };
  return rows;
}

// What other programs read, present before every connect.
const std::vector<std::string> kOthersFiles = {
    ".bashrc", ".zshrc", ".profile", ".bash_profile", ".zprofile", ".config/fish/config.fish", ".gitconfig",
};

// Every regular file under the home folder but Vorn's own, with its bytes.
HomeFiles files_of(const fs::path& home) {
  HomeFiles tree;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    const std::string relative = fs::relative(entry.path(), home).generic_string();
    if (relative.starts_with(".vorn/") || relative.starts_with("bin/")) continue;
    if (entry.is_regular_file() && !entry.is_symlink()) tree[relative] = read_file(entry.path());
  }
  return tree;
}

std::set<std::string> changed_between(const HomeFiles& before, const HomeFiles& after) {
  std::set<std::string> changed;
  for (const auto& [path, bytes] : after) {
    if (auto it = before.find(path); it == before.end() || it->second != bytes) changed.insert(path);
  }
  for (const auto& [path, bytes] : before) {
    if (!after.contains(path)) changed.insert(path);
  }
  return changed;
}

const testkit::ContractRow* contract_row(const std::string& id) {
  for (const auto& row : testkit::contract_rows()) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

TEST(OwnFiles, EveryConnectorChangesItsToolsOwnFilesOnly) {
  ConnectorList registry = connector_registry();
  ASSERT_EQ(own_files().size(), registry.size()) << "one row per connector";
  for (const auto& own : own_files()) {
    SCOPED_TRACE(own.id);
    testkit::ConnectorFixture fixture;
    testkit::ScopedEnv shell("SHELL", "/bin/bash");
    const fs::path home = fixture.scratch.home();
    const Connector* connector = nullptr;
    for (const auto& c : registry) {
      if (c->id() == own.id) connector = c.get();
    }
    ASSERT_NE(connector, nullptr);

    for (const auto& file : kOthersFiles) write_file(home / file, "# " + file + " of the user's\nexport KEEP=1\n");
    std::vector<std::unique_ptr<testkit::ScopedEnv>> env;
    if (const auto* row = contract_row(own.id)) {
      for (const auto& [name, value] : row->environment) env.push_back(std::make_unique<testkit::ScopedEnv>(name, value));
      row->install_tool(fixture.scratch);
      if (row->needs_existing_file) write_file(row->file(fixture.scratch), "");
    }

    // The list the connector gives (what connect watches and set-up names)
    // is the tool's own.
    std::set<std::string> listed;
    for (const auto& path : connector->config_paths()) listed.insert(fs::relative(path, home).generic_string());
    EXPECT_EQ(listed, own.files);
    const HomeFiles before = files_of(home);
    testkit::FakeManifestStore store{fixture.backups};
    const ConnectContext ctx{fixture.context.upstream, fixture.context.api_key, fixture.context.port};
    auto receipt = connector->connect(ctx, store);
    if (own.id != "gemini") {
      ASSERT_TRUE(receipt) << receipt.error().message();
    }

    const std::set<std::string> changed = changed_between(before, files_of(home));
    for (const auto& path : changed) EXPECT_TRUE(own.files.contains(path)) << path << " is not the tool's own";
    for (const auto& file : kOthersFiles) EXPECT_FALSE(changed.contains(file)) << file;
    if (own.id != "gemini") {
      EXPECT_FALSE(changed.empty());
    }
  }
}

}  // namespace
}  // namespace vorn::connectors
