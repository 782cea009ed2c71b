/*
 * Checks the connector that sets model, base_url and api_key in the [llm] table of the OpenHands
 * TOML config. The contract row supplies sample texts and edits, and the fixture tests connect,
 * change the file as text and ask for the status. The receipt returned by connect carries a hash
 * over the model and base_url, which later status calls are measured against. Much of the checking
 * is on exact text, since comments, spacing and key order must survive an edit.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "core/hex.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/one_connector_fixture.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

constexpr const char* kLlm =
    "[llm]\n"
    "model = \"openai/vorn-auto\"\n"
    "base_url = \"http://127.0.0.1:17878/t/openhands/v1\"\n"
    "api_key = \"hpfg-wbkej\"\n";

// The marker shows where a new table goes: after the user's [core] table, with a blank line
// between. Renaming the header to [llx] counts as removal although the three keys still stand
// below it, because they no longer belong to llm.
VORN_CONTRACT_ROW({
    .id = "openhands",
    .file = [](const ScratchHome& h) { return h.home() / ".openhands/config.toml"; },
    .golden_on_missing = kLlm,
    .invalid_text = "[llm\nmodel = \"x\"\n",
    .unmanaged_text = "[core]\nworkspace_base = \"./workspace\"\n",
    .unmanaged_marker = "[core]\nworkspace_base = \"./workspace\"\n\n[llm]\n",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/openhands/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "[llm]", "[llx]"); },
    .canonical_text = "llm|openai/vorn-auto|http://127.0.0.1:17878/t/openhands/v1",
    .canonical_sha256 = "ee33464d653ad65ef1ccf1841a1f43f7f9116be83d38bfca151accc51759d0f6",
    .install_tool = [](const ScratchHome& h) { install_program(h, "openhands"); },
});

class OpenHandsTest : public OneConnectorTest {
 protected:
  OpenHandsTest() : OneConnectorTest(connectors::make_openhands_connector()) {}

  // Uses scratch from the base class, which is constructed before this initializer runs.
  std::filesystem::path file = scratch.home() / ".openhands/config.toml";
};

TEST_F(OpenHandsTest, ConnectChangesOnlyTheThreeValues) {
  write_file(file,
             "[core]\n"
             "workspace_base = \"./workspace\"\n"
             "\n"
             "[llm]\n"
             "# which model\n"
             "model = 'anthropic/claude'   # old\n"
             "temperature = 0.2\n"
             "api_key = \"sk-old\"\n"
             "\n"
             "# the end\n");
  const auto receipt = connect_ok();
  // Values are swapped in place, so the trailing "# old" and the untouched temperature stay. The
  // missing base_url goes after the table's last key, before the blank line and the closing
  // comment.
  EXPECT_EQ(read_file(file),
            "[core]\n"
            "workspace_base = \"./workspace\"\n"
            "\n"
            "[llm]\n"
            "# which model\n"
            "model = \"openai/vorn-auto\"   # old\n"
            "temperature = 0.2\n"
            "api_key = \"hpfg-wbkej\"\n"
            "base_url = \"http://127.0.0.1:17878/t/openhands/v1\"\n"
            "\n"
            "# the end\n");
  EXPECT_EQ(status_of(receipt), ToolStatus::Routed);

  // Another port: base_url is rewritten where it stands.
  store.manifest.tools["openhands"] = receipt;
  context.port = 17879;
  const auto again = connect_ok();
  EXPECT_NE(read_file(file).find("api_key = \"hpfg-wbkej\"\nbase_url = \"http://127.0.0.1:17879/t/openhands/v1\"\n"),
            std::string::npos);
  // The hash covers "llm|model|base_url", so moving from port 17878 to 17879 gives a new
  // managed_hash, and the new receipt has to be used for the status.
  EXPECT_EQ(again.managed_hash, core::sha256_hex("llm|openai/vorn-auto|http://127.0.0.1:17879/t/openhands/v1"));
  EXPECT_EQ(status_of(again), ToolStatus::Routed);
}

TEST_F(OpenHandsTest, AnLlmThatIsNotATableIsRefusedAndReadsAsNotWired) {
  // A string, an inline table and an array of tables are all refused. The inline form is refused
  // even though it already holds the right model.
  for (const std::string text : {"llm = \"gpt\"\n", "llm = { model = \"openai/vorn-auto\" }\n", "[[llm]]\nmodel = \"x\"\n"}) {
    SCOPED_TRACE(text);
    write_file(file, text);
    const auto error = connect_error();
    EXPECT_EQ(error.kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(error.text(), "`llm` exists in config.toml but is not a table");
    EXPECT_EQ(read_file(file), text);
    // Connect failed, so there is no real receipt and one is built by hand. Its hash "h" matches
    // nothing, yet the result is Disconnected and not Drifted: a missing [llm] table outweighs a
    // differing hash.
    const connectors::InstallReceipt receipt{"openhands", "h", file, backups, "b", core::utc_now()};
    EXPECT_EQ(status_of(receipt), ToolStatus::Disconnected);
  }
}

TEST_F(OpenHandsTest, StatusComparesModelAndBaseUrl) {
  // The api_key is not part of the hash, so another key stays Routed. A changed model or base_url
  // is Drifted, while a removed model or an empty base_url is Disconnected.
  const std::vector<StatusCase> cases = {
      {"another key", [](const auto& f) { replace_in_file(f, "hpfg-wbkej", "sk-x"); }, ToolStatus::Routed},
      {"the model changed", [](const auto& f) { replace_in_file(f, "openai/vorn-auto", "openai/gpt-4o"); },
       ToolStatus::Drifted},
      {"base_url changed", [](const auto& f) { replace_in_file(f, "17878", "1"); }, ToolStatus::Drifted},
      {"the model removed", [](const auto& f) { replace_in_file(f, "model = \"openai/vorn-auto\"\n", ""); },
       ToolStatus::Disconnected},
      {"base_url empty", [](const auto& f) { replace_in_file(f, "\"http://127.0.0.1:17878/t/openhands/v1\"", "\"\""); },
       ToolStatus::Disconnected},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting without a file gives the edits the exact text connect writes, which their search
    // strings rely on.
    std::filesystem::remove(file);
    const auto receipt = connect_ok();
    c.edit(file);
    EXPECT_EQ(status_of(receipt), c.expected);
  }
}

TEST_F(OpenHandsTest, StatusReportsAFileThatIsNotToml) {
  // The receipt is taken while the file is still valid, so the later error can come only from the
  // broken file.
  const auto receipt = connect_ok();
  write_file(file, "[llm]\nmodel = \n");
  auto status = connector->status(&receipt);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind(), core::CoreError::Kind::ConfigParse);
}

}  // namespace
}  // namespace vorn::testkit
