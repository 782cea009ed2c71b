/*
 * Covers three connectors that edit JSON settings, first through contract rows and then with tests
 * of the generic MCP connector. The rows for vscode-copilot and zed expect comments and trailing
 * commas to survive, while the MCP connector takes strict JSON and writes it out newly indented.
 * That connector serves several client files in one connect, so its tests create some of them in a
 * scratch home and check that they are validated together, written under the right key and cleaned
 * up separately.
 */
#include <gtest/gtest.h>

#include "connectors/registry.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/kit/fake_manifest_store.hpp"

namespace vorn::testkit {
namespace {

namespace fs = std::filesystem;
using connectors::ToolStatus;

// The setting names contain dots and stay flat keys; they are not nested objects.
constexpr std::string_view kCopilotNewFile =
    "{\n  \"github.copilot.advanced.modelEndpoint\": \"http://127.0.0.1:17878/t/vscode-copilot/v1\",\n"
    "  \"github.copilot.advanced.modelApiKey\": \"hpfg-wbkej\",\n"
    "  \"github.copilot.advanced.modelId\": \"vorn-auto\"\n}\n";

// The invalid text is well-formed JSON, but its endpoint is a number, and that must be refused
// too. The unmanaged marker runs to the closing brace, so new settings go in above the user's
// lines and the comment and trailing comma stay. The canonical text has no API key, so it covers
// just the endpoint and the model.
VORN_CONTRACT_ROW({
    .id = "vscode-copilot",
    .file = [](const ScratchHome& h) { return h.config() / "Code/User/settings.json"; },
    .golden_on_missing = std::string(kCopilotNewFile),
    .invalid_text = "{\"github.copilot.advanced.modelEndpoint\": 5}",
    .unmanaged_text = "{\n  // my settings\n  \"editor.fontSize\": 14,\n}\n",
    .unmanaged_marker = "  // my settings\n  \"editor.fontSize\": 14,\n}\n",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/vscode-copilot/v1", "9999/v1"); },
    .remove_managed =
        [](const auto& f) {
          replace_in_file(f, "\"github.copilot.advanced.modelEndpoint\"", "\"github.copilot.advanced.gone\"");
        },
    .canonical_text =
        "github.copilot.advanced.modelEndpoint=http://127.0.0.1:17878/t/vscode-copilot/v1;github.copilot.advanced.modelId=vorn-auto",
    .canonical_sha256 = "9d0bdf9bb9e245f3ded6c059ef88ab1bd18a3cabf04867c32c3bec9e32d6917e",
    .install_tool = [](const ScratchHome& h) {
      write_file(h.config() / "Code/User/settings.json", "{ // github.copilot is set up here\n}\n");
    },
});

constexpr std::string_view kZedFresh =
    "{\n  \"language_models\": {\n    \"openai\": {\n      \"api_url\": \"http://127.0.0.1:17878/t/zed/v1\"\n    }\n  }\n}\n";

// The invalid text lacks a comma between two members. The marker again reaches the end of the
// file: the new section is placed before the theme line, and the comment behind that line is kept.
VORN_CONTRACT_ROW({
    .id = "zed",
    .file = [](const ScratchHome& h) { return h.config() / "zed/settings.json"; },
    .golden_on_missing = std::string(kZedFresh),
    .invalid_text = "{\"theme\": \"One\" \"vim_mode\": true}",
    .unmanaged_text = "// Zed settings\n{\n  \"theme\": \"One Dark\", // mine\n}\n",
    .unmanaged_marker = "\"theme\": \"One Dark\", // mine\n}\n",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/zed/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"api_url\"", "\"api_url_gone\""); },
    .canonical_text = "language_models.openai.api_url=http://127.0.0.1:17878/t/zed/v1",
    .canonical_sha256 = "281efeaa19357f73ee7b3d528e4f2a58e936109994b1e7f2e3842e3d1750b3d2",
    .install_tool = [](const ScratchHome& h) { write_file(h.config() / "zed/settings.json", "{}"); },
});

// The trailing comma that the two rows above allow is invalid here. The one-line unmanaged text
// comes back indented, so its content is kept but its layout is not. The token is written to the
// file, yet the canonical text names the URL alone.
VORN_CONTRACT_ROW({
    .id = "mcp-generic",
    .file = [](const ScratchHome& h) { return h.home() / ".cursor/mcp.json"; },
    .golden_on_missing = "{\n  \"mcpServers\": {\n    \"vorn-router\": {\n      \"auth\": {\n        \"token\": "
                         "\"vk-test-key-0123456789\",\n        \"type\": \"bearer\"\n      },\n      \"url\": "
                         "\"https://upstream.test/mcp\"\n    }\n  }\n}\n",
    .invalid_text = "{\"mcpServers\": {},}",
    .unmanaged_text = "{\"mcpServers\": {\"other\": {\"url\": \"x\"}}, \"z\": 1}",
    .unmanaged_marker = "\"other\": {\n      \"url\": \"x\"\n    }",
    .edit_managed = [](const auto& f) { replace_in_file(f, "upstream.test/mcp", "elsewhere.test/mcp"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"vorn-router\"", "\"someone-else\""); },
    .canonical_text = "vorn-router.url=https://upstream.test/mcp",
    .canonical_sha256 = "e772e21c900ebc16613686e65758fb4cc165edac12359a5db3988cf11c9ad266",
    .install_tool = [](const ScratchHome& h) { write_file(h.home() / ".cursor/mcp.json", "{}"); },
    .needs_existing_file = true,
    .skips_unsnapshotted_files = true,
});

}  // namespace
}  // namespace vorn::testkit

namespace vorn::connectors {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_file;

class McpClients : public ::testing::Test, public testkit::ConnectorFixture {
 protected:
  const Connector& mcp() const { return *registry.find("mcp-generic"); }
  ConnectContext ctx() const { return {"https://upstream.test//", "vk-test-key-0123456789", 17878}; }
  fs::path claude() const { return scratch.config() / "Claude/claude_desktop_config.json"; }
  fs::path zed() const { return scratch.config() / "zed/settings.json"; }
  fs::path cursor() const { return scratch.home() / ".cursor/mcp.json"; }

  Registry registry = Registry::build();
  // Starts with no recorded tools, so a test that needs an earlier connect to be known must add
  // the receipt itself.
  testkit::FakeManifestStore store{backups};
};

TEST_F(McpClients, NoClientFileIsRefusedBeforeAnythingHappens) {
  // Loading the manifest would now fail with this message. Getting the message about missing
  // clients instead shows that the refusal comes first.
  store.fail_load = core::CoreError::other("must not be loaded");
  auto refused = mcp().connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "no MCP client config files found; install a supported MCP client first");
  EXPECT_EQ(store.snapshots, 0);
  EXPECT_EQ(mcp().status(nullptr).value(), ToolStatus::Orphaned);
}

TEST_F(McpClients, EveryFileIsCheckedBeforeAnyIsWritten) {
  write_file(claude(), "{\"mcpServers\": {}}");
  // The zed connector accepts such a comment, but this one does not. The error must name this file
  // and not the valid one beside it.
  write_file(zed(), "// comments are not strict JSON\n{}");
  auto refused = mcp().connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::ConfigParse);
  EXPECT_EQ(refused.error().path(), zed());
  // The first file was valid and could have been written, so its unchanged text shows that
  // checking is finished before writing begins.
  EXPECT_EQ(read_file(claude()), "{\"mcpServers\": {}}");

  // This is valid JSON with the wrong shape: an array cannot take a named entry, so it is refused
  // instead of being replaced.
  write_file(zed(), "{\"context_servers\": []}");
  refused = mcp().connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "config parse error in " + zed().string() + ": `context_servers` must be a JSON object");
  EXPECT_EQ(read_file(claude()), "{\"mcpServers\": {}}");
}

TEST_F(McpClients, WritesEachClientUnderItsKeyPrivately) {
  // An empty file is accepted as if it held an empty object.
  write_file(claude(), "");
  write_file(zed(), "{\"theme\": \"x\"}");
  auto receipt = mcp().connect(ctx(), store);
  ASSERT_TRUE(receipt) << receipt.error().message();
  EXPECT_EQ(receipt->config_path, claude());
  EXPECT_EQ(receipt->proxy_base, "https://upstream.test/mcp");
  // The same entry goes under a different key for each client: context_servers for Zed and
  // mcpServers for Claude.
  EXPECT_NE(read_file(zed()).find("\"context_servers\": {\n    \"vorn-router\""), std::string::npos);
  EXPECT_NE(read_file(claude()).find("\"mcpServers\": {\n    \"vorn-router\""), std::string::npos);
  // The files now contain the token, so they must be readable and writable by their owner alone.
  EXPECT_EQ(testkit::file_mode(claude()), 0600u);
  EXPECT_EQ(testkit::file_mode(zed()), 0600u);
  auto found = mcp().detect();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->extra_paths, std::vector<fs::path>{zed()});
}

TEST_F(McpClients, DisconnectCleansLateClientsAndLeavesOthersAlone) {
  write_file(claude(), "{}");
  auto receipt = mcp().connect(ctx(), store);
  ASSERT_TRUE(receipt);
  // Without this record the second connect would not know that the first one took place.
  store.manifest.tools["mcp-generic"] = *receipt;
  // A client that appeared later gets the entry from a second connect but
  // has no snapshot; another holds invalid JSON.
  write_file(cursor(), "{\"mcpServers\": {\"other\": {}}}");
  ASSERT_TRUE(mcp().connect(ctx(), store));
  // This has to come after both connects, because a file with invalid JSON makes connect refuse.
  write_file(scratch.config() / "chatgpt-mcp/config.json", "{not json");

  ASSERT_TRUE(mcp().disconnect(*receipt, store));
  // Claude has a snapshot and returns to its exact text.
  EXPECT_EQ(read_file(claude()), "{}");
  // With no snapshot, the entry is taken out of the current file instead. The other server stays,
  // but the text keeps the indented layout of the rewrite.
  EXPECT_EQ(read_file(cursor()), "{\n  \"mcpServers\": {\n    \"other\": {}\n  }\n}\n");
  EXPECT_EQ(read_file(scratch.config() / "chatgpt-mcp/config.json"), "{not json");
}

}  // namespace
}  // namespace vorn::connectors
