/*
 * Exercises the kimi connector, which keeps two tables, a provider and a model, in a TOML file.
 * Connecting adds them or updates them in place, and status compares the entries with the hash in
 * the receipt after putting a placeholder where the key stands. The base fixture supplies
 * connect_ok, connect_error and status_of, and the tests edit the file between those calls. The
 * environment variable for the folder is cleared for the whole run, so a test that needs it sets
 * it within its own scope.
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
const ScopedEnv kNoShareDir("KIMI_SHARE_DIR", std::nullopt);

// The expected file when nothing existed before. Its line order and the empty line between the
// tables matter, because the status cases below search and compare this text.
constexpr const char* kEntries =
    "[providers.vorn]\n"
    "type = \"openai\"\n"
    "base_url = \"http://127.0.0.1:17878/t/kimi/v1\"\n"
    "api_key = \"hpfg-wbkej\"\n"
    "\n"
    "[models.vorn-auto]\n"
    "provider = \"vorn\"\n"
    "model = \"vorn-auto\"\n"
    "max_context_size = 200000\n";

// The canonical text equals the written entries except for the key, which is replaced by a
// placeholder. Renaming the model table alone counts as removal, since both entries are needed.
// New tables follow the user's text after one empty line.
VORN_CONTRACT_ROW({
    .id = "kimi",
    .file = [](const ScratchHome& h) { return h.home() / ".kimi/config.toml"; },
    .golden_on_missing = kEntries,
    .invalid_text = "[providers.vorn\ntype = \"openai\"\n",
    .unmanaged_text = "# kimi\ndefault_model = \"k2\"\n\n[loop_control]\nmax_steps = 100\n",
    .unmanaged_marker = "# kimi\ndefault_model = \"k2\"\n\n[loop_control]\nmax_steps = 100\n\n[providers.vorn]",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/kimi/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "[models.vorn-auto]", "[models.other]"); },
    .canonical_text =
        "[providers.vorn]\n"
        "type = \"openai\"\n"
        "base_url = \"http://127.0.0.1:17878/t/kimi/v1\"\n"
        "api_key = \"__VORN_API_KEY_PLACEHOLDER__\"\n"
        "\n"
        "[models.vorn-auto]\n"
        "provider = \"vorn\"\n"
        "model = \"vorn-auto\"\n"
        "max_context_size = 200000\n",
    .canonical_sha256 = "bddd3e728d499bbc98f0281011b930b6a23e9a4fcfd688d9b2520b63c02971da",
    .install_tool = [](const ScratchHome& h) { install_program(h, "kimi"); },
});

class KimiTest : public OneConnectorTest {
 protected:
  KimiTest() : OneConnectorTest(connectors::make_kimi_connector()) {}

  // The location without the variable; tests that move the folder use it to check that nothing was
  // written here.
  std::filesystem::path file = scratch.home() / ".kimi/config.toml";
};

// Expects text with plain LF breaks: "a\n" becomes "a\r\n", while a break that is already CRLF
// would get a second carriage return.
std::string crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct HashCase {
  const char* name;
  // Applied to the file right after a fresh connect. Some of these capture local strings by
  // reference, so the strings must outlive the list of cases.
  std::function<void(const std::filesystem::path&)> edit;
  ToolStatus expected;
};

// Status copies both entries whole into a new document: what stands inside
// them counts, what stands around them does not.
TEST_F(KimiTest, StatusHashesTheEntriesAsWrittenButNotTheTextAroundThem) {
  // Together with an empty line between them, these two texts are the same as kEntries. They are
  // kept apart so that a case can reorder them or leave one out.
  const std::string providers =
      "[providers.vorn]\ntype = \"openai\"\nbase_url = \"http://127.0.0.1:17878/t/kimi/v1\"\napi_key = \"hpfg-wbkej\"\n";
  const std::string models = "[models.vorn-auto]\nprovider = \"vorn\"\nmodel = \"vorn-auto\"\nmax_context_size = 200000\n";
  // The cases are grouped by result. Routed covers text outside the entries, line breaks, header
  // spelling and the key itself, even when it is missing. Drifted covers changes within an entry,
  // including ones with no effect on its TOML values, such as other quotes. Disconnected means
  // that one of the two entries cannot be found.
  const std::vector<HashCase> cases = {
      {"as written", [](const auto&) {}, ToolStatus::Routed},
      {"comments and empty lines above both headers",
       [](const auto& f) {
         replace_in_file(f, "[providers.vorn]", "# the proxy\n\n# provider\n[providers.vorn]");
         replace_in_file(f, "[models.vorn-auto]", "# model\n[models.vorn-auto]");
       },
       ToolStatus::Routed},
      {"models above providers, other tables between",
       [&](const auto& f) { write_file(f, models + "\n[other]\nx = 1\n\n" + providers); }, ToolStatus::Routed},
      {"headers written another way",
       [](const auto& f) {
         // Spaces and quotes in a header do not change the name it stands for, so both entries are
         // still found and count as unchanged.
         replace_in_file(f, "[providers.vorn]", "[ providers . \"vorn\" ]");
         replace_in_file(f, "[models.vorn-auto]", "[models.'vorn-auto']");
       },
       ToolStatus::Routed},
      {"a comment after the last key of the file", [](const auto& f) { write_file(f, read_file(f) + "# end\n"); },
       ToolStatus::Routed},
      {"CRLF line breaks", [](const auto& f) { write_file(f, crlf(read_file(f))); }, ToolStatus::Routed},
      {"another key", [](const auto& f) { replace_in_file(f, "hpfg-wbkej", "sk-other"); }, ToolStatus::Routed},
      {"the key removed", [](const auto& f) { replace_in_file(f, "api_key = \"hpfg-wbkej\"\n", ""); },
       ToolStatus::Routed},
      {"a comment after a header",
       [](const auto& f) { replace_in_file(f, "[models.vorn-auto]", "[models.vorn-auto]  # pinned"); },
       ToolStatus::Drifted},
      {"a comment line inside an entry",
       [](const auto& f) { replace_in_file(f, "model = \"vorn-auto\"", "# default\nmodel = \"vorn-auto\""); },
       ToolStatus::Drifted},
      {"an empty line inside an entry",
       [](const auto& f) { replace_in_file(f, "type = \"openai\"\n", "type = \"openai\"\n\n"); }, ToolStatus::Drifted},
      {"a line reformatted", [](const auto& f) { replace_in_file(f, "type = \"openai\"", "type='openai'"); },
       ToolStatus::Drifted},
      {"keys in another order",
       [](const auto& f) {
         // Moves the type line from the top of the entry to its end in two steps. The values stay
         // the same, and just the order makes it drift.
         replace_in_file(f, "type = \"openai\"\n", "");
         replace_in_file(f, "api_key = \"hpfg-wbkej\"\n", "api_key = \"hpfg-wbkej\"\ntype = \"openai\"\n");
       },
       ToolStatus::Drifted},
      {"a key added", [](const auto& f) { replace_in_file(f, "max_context_size = 200000\n", "max_context_size = 200000\nx = 1\n"); },
       ToolStatus::Drifted},
      {"a value changed", [](const auto& f) { replace_in_file(f, "200000", "100000"); }, ToolStatus::Drifted},
      {"the provider as an inline table, key included",
       [&](const auto& f) {
         // The values match, but the entry is written in another form, so it is found and counts
         // as changed. When providers itself is the inline table, as in the last case, the entry
         // is not found at all.
         write_file(f, "[providers]\nvorn = { type = \"openai\", base_url = \"http://127.0.0.1:17878/t/kimi/v1\", api_key = "
                       "\"hpfg-wbkej\" }\n\n" + models);
       },
       ToolStatus::Drifted},
      {"no model entry", [&](const auto& f) { write_file(f, providers); }, ToolStatus::Disconnected},
      {"providers without vorn", [](const auto& f) { replace_in_file(f, "[providers.vorn]", "[providers.other]"); },
       ToolStatus::Disconnected},
      {"providers as an inline table",
       [&](const auto& f) { write_file(f, "providers = { vorn = { type = \"openai\" } }\n\n" + models); },
       ToolStatus::Disconnected},
  };
  for (const HashCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file gives each case a clean start, free of the edits made by the one before.
    std::filesystem::remove(file);
    const auto receipt = connect_ok();
    // The edits search for exact pieces of this text. Stopping here avoids misleading results when
    // the starting file is already different.
    ASSERT_EQ(read_file(file), kEntries);
    c.edit(file);
    EXPECT_EQ(status_of(receipt), c.expected);
  }
}

TEST_F(KimiTest, ConnectAddsTheEntriesAfterWhatIsThereAndKeepsKeysOfItsOwn) {
  // The file begins with an empty providers header, a vorn entry of another type and a key that
  // the connector does not write.
  write_file(file,
             "default_model = \"k2\"  # mine\n"
             "\n"
             "[providers]\n"
             "\n"
             "[providers.vorn]\n"
             "type = \"anthropic\"\n"
             "custom_headers = { a = \"b\" }\n"
             "\n"
             "[loop_control]\n"
             "max_steps = 100\n");
  const auto receipt = connect_ok();
  // The type is replaced on its own line, while base_url and api_key, which were missing, go after
  // the user's key. The empty providers header disappears, the comment on the first line stays,
  // and the model table is added at the end.
  EXPECT_EQ(read_file(file),
            "default_model = \"k2\"  # mine\n"
            "\n"
            "[providers.vorn]\n"
            "type = \"openai\"\n"
            "custom_headers = { a = \"b\" }\n"
            "base_url = \"http://127.0.0.1:17878/t/kimi/v1\"\n"
            "api_key = \"hpfg-wbkej\"\n"
            "\n"
            "[loop_control]\n"
            "max_steps = 100\n"
            "\n"
            "[models.vorn-auto]\n"
            "provider = \"vorn\"\n"
            "model = \"vorn-auto\"\n"
            "max_context_size = 200000\n");
  // The user's key inside the entry is not ours: drifted until removed.
  EXPECT_EQ(status_of(receipt), ToolStatus::Drifted);
  // Without the user's key the remaining lines are in the order type, base_url, api_key, just as
  // in a fresh file, so the hash matches again.
  replace_in_file(file, "custom_headers = { a = \"b\" }\n", "");
  EXPECT_EQ(status_of(receipt), ToolStatus::Routed);
  // A repeated connect leaves one entry of each.
  store.manifest.tools["kimi"] = receipt;
  const auto again = connect_ok();
  // An equal hash shows that connecting over its own entries changes nothing in them.
  EXPECT_EQ(again.managed_hash, receipt.managed_hash);
  EXPECT_EQ(status_of(again), ToolStatus::Routed);
}

TEST_F(KimiTest, ConnectRefusesEntriesThatAreNotTablesAndWritesNothing) {
  // The message names the outermost part that has the wrong form: providers when that is a number,
  // providers.vorn when the parent is a table but the entry is not. An inline table is refused as
  // well, and so are both an empty array and an array of tables.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"providers = 1\n", "`providers` exists in config.toml but is not a table"},
      {"[providers]\nvorn = { type = \"openai\" }\n", "`providers.vorn` exists in config.toml but is not a table"},
      {"models = []\n", "`models` exists in config.toml but is not a table"},
      {"[[models]]\nname = \"x\"\n", "`models` exists in config.toml but is not a table"},
      {"[models]\nvorn-auto = \"x\"\n", "`models.vorn-auto` exists in config.toml but is not a table"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    write_file(file, text);
    const auto error = connect_error();
    EXPECT_EQ(error.kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(error.text(), message);
    // The refused text stays as it was, so nothing was written before the check.
    EXPECT_EQ(read_file(file), text);
  }
}

TEST_F(KimiTest, ShareDirVariableMovesTheFileUnlessEmpty) {
  const auto share = scratch.home() / "share";
  {
    // Limited to this block, so that the empty value below is tested without it.
    ScopedEnv variable("KIMI_SHARE_DIR", share.string());
    EXPECT_EQ(connector->config_paths(), std::vector<std::filesystem::path>{share / "config.toml"});
    const auto receipt = connect_ok();
    EXPECT_EQ(receipt.config_path, share / "config.toml");
    EXPECT_EQ(read_file(share / "config.toml"), kEntries);
    // The usual location must stay unused while the variable points elsewhere.
    EXPECT_FALSE(std::filesystem::exists(file));
    auto found = connector->detect();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->config_path, share / "config.toml");
  }
  // An empty value counts as unset. Taken literally, it would not lead to the folder in the home
  // directory.
  ScopedEnv empty("KIMI_SHARE_DIR", "");
  EXPECT_EQ(connector->config_paths(), std::vector<std::filesystem::path>{file});
}

}  // namespace
}  // namespace vorn::testkit
