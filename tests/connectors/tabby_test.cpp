/*
 * Tests a connector that edits a TOML file, setting four keys in each of three tables: chat,
 * completion and embedding. One helper renders such a table, and the expected files are built from
 * it, so a change of format is made in one place. The contract row drives the shared tests, while
 * the fixture tests cover merging into a user's file, refusing wrong types, status after edits,
 * and the variable that moves the file. That variable is cleared for the whole program before any
 * test runs, and only the last test sets it.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/one_connector_fixture.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

// The file location these tests expect is the one without the variable.
const ScopedEnv kNoTabbyRoot("TABBY_ROOT", std::nullopt);

// The result ends in a single newline, so callers add the blank line between tables themselves.
// The table name is used twice: "chat" gives [model.chat.http] and kind "openai/chat".
std::string http_table(const std::string& name) {
  return "[model." + name + ".http]\n" + "kind = \"openai/" + name +
         "\"\n"
         "api_endpoint = \"http://127.0.0.1:17878/t/tabby/v1\"\n"
         "api_key = \"hpfg-wbkej\"\n"
         "model_name = \"vorn-auto\"\n";
}

// This is the whole file that connect writes when none exists. It must stay above the contract
// row, which copies it while globals are being initialized in order.
const std::string kTables = http_table("chat") + "\n" + http_table("completion") + "\n" + http_table("embedding");

// Each canonical line joins the table name, kind, endpoint and model name with "|". The API key is
// left out, in line with the status ignoring it. The unmanaged marker is the entire unmanaged
// text, so its comment and layout have to survive too.
VORN_CONTRACT_ROW({
    .id = "tabby",
    .file = [](const ScratchHome& h) { return h.home() / ".tabby/config.toml"; },
    .golden_on_missing = kTables,
    .invalid_text = "[model.chat.http\nkind = \"x\"\n",
    .unmanaged_text = "# tabby\n[server]\ncompletion_timeout = 30\n",
    .unmanaged_marker = "# tabby\n[server]\ncompletion_timeout = 30\n",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/tabby/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "[model.embedding.http]", "[model.embedding.other]"); },
    .canonical_text = "chat|openai/chat|http://127.0.0.1:17878/t/tabby/v1|vorn-auto\n"
                      "completion|openai/completion|http://127.0.0.1:17878/t/tabby/v1|vorn-auto\n"
                      "embedding|openai/embedding|http://127.0.0.1:17878/t/tabby/v1|vorn-auto",
    .canonical_sha256 = "31847ba56873eb78f7a0f468fb53d5ff12b25e1d5a70f0095e5e1e1b4c2ad7ea",
    .install_tool = [](const ScratchHome& h) { install_program(h, "tabby"); },
});

class TabbyTest : public OneConnectorTest {
 protected:
  TabbyTest() : OneConnectorTest(connectors::make_tabby_connector()) {}

  // scratch belongs to a base class, so it already exists when this initializer runs.
  std::filesystem::path file = scratch.home() / ".tabby/config.toml";
};

// Keys that exist change where they stand, so the comment after kind and the order of lines
// survive. api_key was missing and goes to the end of the table, and prompt_template is left
// alone. The empty [model] and [model.chat] headers vanish, and the two new tables go right after
// chat, ahead of [server].
TEST_F(TabbyTest, ConnectSetsFourKeysInPlaceAndDropsEmptyParentHeaders) {
  write_file(file,
             "[model]\n"
             "\n"
             "[model.chat]\n"
             "\n"
             "[model.chat.http]\n"
             "kind = \"llama.cpp/chat\"  # local\n"
             "model_name = \"qwen\"\n"
             "prompt_template = \"<{prompt}>\"\n"
             "api_endpoint = \"http://localhost:8080\"\n"
             "\n"
             "[server]\n"
             "completion_timeout = 30\n");
  const auto receipt = connect_ok();
  EXPECT_EQ(read_file(file),
            "[model.chat.http]\n"
            "kind = \"openai/chat\"  # local\n"
            "model_name = \"vorn-auto\"\n"
            "prompt_template = \"<{prompt}>\"\n"
            "api_endpoint = \"http://127.0.0.1:17878/t/tabby/v1\"\n"
            "api_key = \"hpfg-wbkej\"\n"
            "\n" +
                http_table("completion") + "\n" + http_table("embedding") +
                "\n"
                "[server]\n"
                "completion_timeout = 30\n");
  EXPECT_EQ(status_of(receipt), ToolStatus::Routed);
}

// An inline table is refused as well: http = { ... } holds keys, but it is not a table with its
// own header. The message names the outermost level that has the wrong type.
TEST_F(TabbyTest, ConnectRefusesTablesOfTheWrongKindAndWritesNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"model = \"x\"\n", "`model` exists in config.toml but is not a table"},
      {"[[model]]\nkind = \"x\"\n", "`model` exists in config.toml but is not a table"},
      {"[model]\nchat = \"x\"\n", "`model.chat` exists in config.toml but is not a table"},
      {"[model.chat]\nhttp = { kind = \"x\" }\n", "`model.chat.http` exists in config.toml but is not a table"},
      // The earlier kinds were already set in memory; nothing is written.
      {"[model.completion]\nhttp = 1\n", "`model.completion.http` exists in config.toml but is not a table"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    write_file(file, text);
    const auto error = connect_error();
    EXPECT_EQ(error.kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(error.text(), message);
    EXPECT_EQ(read_file(file), text);
  }
}

// One differing value in any of the three tables is enough for Drifted. A missing table, or a
// value of the wrong type, gives Disconnected instead.
TEST_F(TabbyTest, StatusComparesKindEndpointAndModelNameOfAllThreeTables) {
  const std::vector<StatusCase> cases = {
      {"another key", [](const auto& f) { replace_in_file(f, "hpfg-wbkej", "auth_other"); }, ToolStatus::Routed},
      {"the key removed", [](const auto& f) { replace_in_file(f, "api_key = \"hpfg-wbkej\"\n", ""); },
       ToolStatus::Routed},
      {"the embedding model renamed",
       [](const auto& f) {
         std::string text = read_file(f);
         // rfind reaches the last table, embedding, and leaves the other two matching; 9 is the
         // length of "vorn-auto".
         text.replace(text.rfind("vorn-auto"), 9, "other");
         write_file(f, text);
       },
       ToolStatus::Drifted},
      {"a kind changed", [](const auto& f) { replace_in_file(f, "openai/completion", "llama.cpp/completion"); },
       ToolStatus::Drifted},
      {"no embedding table",
       [](const auto& f) { replace_in_file(f, "\n" + http_table("embedding"), ""); }, ToolStatus::Disconnected},
      {"the chat table inline",
       [](const auto& f) {
         // The inline form has the right kind, endpoint and model name, so only its form can
         // account for Disconnected.
         replace_in_file(f, http_table("chat"),
                         "[model.chat]\nhttp = { kind = \"openai/chat\", api_endpoint = \"http://127.0.0.1:17878/t/tabby/v1\", "
                         "model_name = \"vorn-auto\" }\n");
       },
       ToolStatus::Disconnected},
      {"a model name retyped", [](const auto& f) { replace_in_file(f, "\"vorn-auto\"", "1"); }, ToolStatus::Disconnected},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the file, connect writes a fresh one, so each edit starts from the same text.
    std::filesystem::remove(file);
    const auto receipt = connect_ok();
    c.edit(file);
    EXPECT_EQ(status_of(receipt), c.expected);
  }
}

TEST_F(TabbyTest, TabbyRootMovesTheFileUnlessEmpty) {
  write_file(file, "# in the home folder\n");
  const auto root = scratch.home() / "tabby-root";
  {
    // The block limits the variable's lifetime, so the empty value below is tested on its own. The
    // test does not create tabby-root, so connect has to.
    ScopedEnv variable("TABBY_ROOT", root.string());
    EXPECT_EQ(connector->config_paths(), std::vector<std::filesystem::path>{root / "config.toml"});
    const auto receipt = connect_ok();
    EXPECT_EQ(receipt.config_path, root / "config.toml");
    EXPECT_EQ(read_file(root / "config.toml"), kTables);
    // With the variable set, the file in the home folder must be neither read from nor written to.
    EXPECT_EQ(read_file(file), "# in the home folder\n");
  }
  // Set but empty counts as unset; otherwise the path would shrink to a bare relative config.toml.
  ScopedEnv empty("TABBY_ROOT", "");
  EXPECT_EQ(connector->config_paths(), std::vector<std::filesystem::path>{file});
}

}  // namespace
}  // namespace vorn::testkit
