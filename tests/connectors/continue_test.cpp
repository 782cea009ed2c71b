/*
 * Tests the Continue connector, which keeps an entry in config.json and another in config.yaml
 * under the same folder. The contract row covers config.json's bytes and the canonical text of
 * both entries; the tests below cover how an existing entry is found, which edits change the
 * status, and how config.yaml is written and put back. Most tables run the same loop: clear what
 * the last row left, wire the tool, edit a file, compare. Clearing the stored receipts is part of
 * that loop, as a receipt left in the store would turn the next connect into a reconnect.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

std::filesystem::path continue_config(const ScratchHome& h) { return h.home() / ".continue/config.json"; }

// The trailing comma in `invalid_text` is what makes it invalid JSON. `remove_managed` only
// retitles the entry: the address stays, but without the title `Vorn` the entry is no longer taken
// for ours. Provider and API key are absent from the canonical text, so they do not enter the
// hash, while `first=yes` puts the entry's place in config.yaml into it.
VORN_CONTRACT_ROW({
    .id = "continue",
    .file = continue_config,
    .golden_on_missing = "{\n"
                         "  \"models\": [\n"
                         "    {\n"
                         "      \"apiBase\": \"http://127.0.0.1:17878/t/continue/v1\",\n"
                         "      \"apiKey\": \"hpfg-wbkej\",\n"
                         "      \"model\": \"vorn-auto\",\n"
                         "      \"provider\": \"openai\",\n"
                         "      \"title\": \"Vorn\"\n"
                         "    }\n"
                         "  ]\n"
                         "}\n",
    .invalid_text = "{\"models\": [],}",
    .unmanaged_text = "{\"models\": [{\"title\": \"Local\", \"provider\": \"ollama\"}], \"tabAutocompleteModel\": {}}",
    .unmanaged_marker = "\"provider\": \"ollama\"",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/continue/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"title\": \"Vorn\"", "\"title\": \"Mine\""); },
    // config.json's entry, then config.yaml's, which current versions read.
    .canonical_text = "title=Vorn;apiBase=http://127.0.0.1:17878/t/continue/v1;model=vorn-auto"
                      "|config.yaml:name=Vorn;apiBase=http://127.0.0.1:17878/t/continue/v1;model=vorn-auto;first=yes",
    .canonical_sha256 = "f652f94e0cbe3e11e986d679d4f07f77fb679690e2b183658165d40d4ab0f40b",
    .install_tool = [](const ScratchHome& h) { write_file(continue_config(h), "{}"); },
});

class Continue : public Wiring {
 protected:
  // Parses the file anew at every call, so it shows what the latest connect wrote.
  nlohmann::json models() const { return nlohmann::json::parse(read_file(continue_config(scratch)))["models"]; }

  std::unique_ptr<connectors::Connector> tool = connectors::make_continue_connector();
};

// Without a match the entry goes to the end of the array; with one, it takes the place of the
// match and leaves the order of the others alone.
TEST_F(Continue, TheEntryIsTheFirstObjectTitledExactlyVorn) {
  const nlohmann::json ours = {{"apiBase", "http://127.0.0.1:17878/t/continue/v1"}, {"apiKey", "hpfg-wbkej"},
                               {"model", "vorn-auto"},                   {"provider", "openai"},
                               {"title", "Vorn"}};
  struct Case {
    const char* models;
    nlohmann::json expected;
  };
  // In the second row `contextLength` is lost, since the entry is replaced whole and not merged.
  // In the third only the first of two `Vorn` entries is replaced and the duplicate stays. In the
  // fourth nothing matches: `vorn` differs in case, `1` is not a string, and the bare string
  // `"Vorn"` is not an object.
  const Case cases[] = {
      {R"([{"title": "A"}, {"title": "B"}])", {{{"title", "A"}}, {{"title", "B"}}, ours}},
      {R"([{"title": "A"}, {"title": "Vorn", "contextLength": 8}, {"title": "B"}])",
       {{{"title", "A"}}, ours, {{"title", "B"}}}},
      {R"([{"title": "Vorn", "model": "x"}, {"title": "Vorn", "model": "y"}])",
       {ours, {{"title", "Vorn"}, {"model", "y"}}}},
      {R"([{"title": "vorn"}, {"title": 1}, "Vorn"])", {{{"title", "vorn"}}, {{"title", 1}}, "Vorn", ours}},
      {"[]", nlohmann::json::array({ours})},  // one value in braces: a copy to clang, an array to g++
  };
  for (const auto& c : cases) {
    store.manifest.tools.clear();
    write_file(continue_config(scratch), std::string("{\"models\": ") + c.models + "}");
    wire(*tool);
    EXPECT_EQ(models(), c.expected) << c.models;
  }
}

// A `models` key that is present must hold an array. An explicit null is refused too, unlike a
// missing key, which connect fills in.
TEST_F(Continue, ModelsThatAreNotAnArrayAreRefused) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"models": {}})", "continue `models` must be an array"},
      {R"({"models": null})", "continue `models` must be an array"},
      {"[]", "continue config root must be an object"},
  };
  for (const auto& c : cases) {
    write_file(continue_config(scratch), c.text);
    auto refused = tool->connect(ctx(), store);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(refused.error().text(), c.message);
    EXPECT_EQ(refused.error().path(), continue_config(scratch));
    // The refused file keeps its exact bytes.
    EXPECT_EQ(read_file(continue_config(scratch)), c.text);
  }
}

TEST_F(Continue, OnlyTheEntrysApiBaseDecidesTheStatus) {
  struct Case {
    const char* from;
    const char* to;
    ToolStatus expected;
  };
  // Removing `apiBase` takes its comma along, so the file stays valid JSON and the result is
  // Drifted: the entry is still found by its title. Renaming `models` hides the entry altogether,
  // which is Disconnected.
  const Case cases[] = {
      {"\"model\": \"vorn-auto\"", "\"model\": \"gpt-4o\"", ToolStatus::Routed},
      {"\"provider\": \"openai\"", "\"provider\": \"ollama\"", ToolStatus::Routed},
      {"\"apiKey\": \"hpfg-wbkej\"", "\"apiKey\": \"sk-mine\"", ToolStatus::Routed},
      {"\"apiBase\": \"http://127.0.0.1:17878/t/continue/v1\",", "", ToolStatus::Drifted},
      {"\"models\"", "\"other\"", ToolStatus::Disconnected},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(continue_config(scratch));
    store.manifest.tools.clear();
    wire(*tool);
    replace_in_file(continue_config(scratch), c.from, c.to);
    EXPECT_EQ(status(*tool), c.expected) << c.to;
  }
}

// The address is part of the hashed text, so going from port 17878 to 17879 gives a new hash. The
// first receipt is still known at the second connect, which therefore keeps its backup folder, and
// the entry is replaced, not added a second time.
TEST_F(Continue, ANewPortReplacesTheEntryAndKeepsTheFirstBackups) {
  const auto first = wire(*tool);
  context.port = 17879;
  const auto second = wire(*tool);
  EXPECT_NE(second.managed_hash, first.managed_hash);
  EXPECT_EQ(second.backup_dir, first.backup_dir);
  EXPECT_EQ(models().size(), 1u);
  EXPECT_EQ(models()[0]["apiBase"], "http://127.0.0.1:17879/t/continue/v1");
}

std::filesystem::path continue_yaml(const ScratchHome& h) { return h.home() / ".continue/config.yaml"; }

// Current versions (the `cn` command among them) read config.yaml and chat
// with its first model: Vorn's goes first there, config.json keeps its entry
// for older versions, and disconnect puts both files back.
TEST_F(Continue, ConfigYamlGetsVornsModelFirstAndDisconnectPutsItBack) {
  // The entry as it must appear in config.yaml, with the indentation of a list item under
  // `models:`.
  const std::string vorn =
      "  - name: Vorn\n"
      "    provider: openai\n"
      "    model: vorn-auto\n"
      "    apiBase: http://127.0.0.1:17878/t/continue/v1\n"
      "    apiKey: hpfg-wbkej\n";
  struct Case {
    const char* name;
    // No value means that config.yaml does not exist before connect.
    std::optional<std::string> before;
    std::string after;
  };
  // A new file also gets name, version and schema, while an existing one keeps its own. In the
  // second row the old `Vorn` entry stood last; it is dropped and the new one goes in ahead of
  // `Local`.
  const std::vector<Case> cases = {
      {"none yet", std::nullopt, "name: Local Config\nversion: \"1.0.0\"\nschema: v1\nmodels:\n" + vorn},
      {"the user's models stay after Vorn's, an earlier entry of Vorn's goes",
       "name: Mine\nversion: 0.0.1\nmodels:\n  - name: Local\n    provider: ollama\n    model: qwen\n"
       "  - name: Vorn\n    provider: openai\n    model: old\n",
       "name: Mine\nversion: 0.0.1\nmodels:\n" + vorn + "  - name: Local\n    provider: ollama\n    model: qwen\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(scratch.home() / ".continue");
    // The backups go as well, so that disconnect cannot put back a snapshot taken for the row
    // before.
    std::filesystem::remove_all(backups);
    store.manifest.tools.clear();
    if (c.before) write_file(continue_yaml(scratch), *c.before);
    wire(*tool);
    EXPECT_EQ(read_file(continue_yaml(scratch)), c.after);
    EXPECT_EQ(status(*tool), ToolStatus::Routed);
    unwire(*tool);
    if (c.before) {
      EXPECT_EQ(read_file(continue_yaml(scratch)), *c.before);
    } else {
      EXPECT_FALSE(std::filesystem::exists(continue_yaml(scratch)));
    }
    // The test never creates config.json, so disconnect has to remove it in both rows, also where
    // config.yaml existed before and is restored.
    EXPECT_FALSE(std::filesystem::exists(continue_config(scratch)));
  }
}

TEST_F(Continue, ConfigYamlsEntryCountsForTheStatus) {
  const std::string other = "  - name: Local\n    provider: ollama\n";
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> edit;
    ToolStatus expected;
  };
  // These faults are all Drifted, even the deleted file, because config.json still holds its
  // entry. In the third row Vorn's entry is unchanged and has only lost first place.
  const std::vector<Case> cases = {
      {"as written", [](const auto&) {}, ToolStatus::Routed},
      {"its address edited", [](const auto& f) { replace_in_file(f, "17878/t/continue/v1", "9999/v1"); },
       ToolStatus::Drifted},
      {"another model put first", [&](const auto& f) { replace_in_file(f, "models:\n", "models:\n" + other); },
       ToolStatus::Drifted},
      {"the file deleted", [](const auto& f) { std::filesystem::remove(f); }, ToolStatus::Drifted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(scratch.home() / ".continue");
    store.manifest.tools.clear();
    wire(*tool);
    c.edit(continue_yaml(scratch));
    EXPECT_EQ(status(*tool), c.expected);
  }
}

TEST_F(Continue, DetectLooksOnlyForTheFile) {
  // A program of that name on the PATH must make no difference.
  install_program(scratch, "continue");
  EXPECT_FALSE(tool->detect().value().has_value());
  std::filesystem::create_directories(continue_config(scratch));  // anything at the path counts
  EXPECT_TRUE(tool->detect().value().has_value());
}

}  // namespace
}  // namespace vorn::testkit
