/*
 * Runs the connector that adds one entry to a YAML list of models and one key to a JSON file
 * beside it. The contract row gives the expected texts and edits as data, while the fixture holds
 * a connector and both paths inside a scratch home. Tests write either file, connect, compare the
 * bytes on disk, then ask for the status or disconnect. Since the connector edits two files,
 * several tests check that a failure on one leaves the other alone.
 */
#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

namespace fs = std::filesystem;
using connectors::ToolStatus;

fs::path llm_folder(const ScratchHome& h) { return h.config() / "io.datasette.llm"; }
fs::path models_file(const ScratchHome& h) { return llm_folder(h) / "extra-openai-models.yaml"; }

// Compared byte for byte, so key order and indentation count. The closing newline lets the cases
// below append this text straight after other list entries.
constexpr const char* kManagedEntry =
    "- model_id: vorn-auto\n"
    "  model_name: vorn-auto\n"
    "  api_base: http://127.0.0.1:17878/t/llm/v1\n"
    "  api_key_name: vorn\n"
    "  can_stream: true\n";

// The marker leaves out "# mine" because comments in the YAML are lost when the list is written
// again.
VORN_CONTRACT_ROW({
    .id = "llm",
    .file = models_file,
    .golden_on_missing = kManagedEntry,
    .invalid_text = "- [unclosed\n",
    .invalid_kind = core::CoreError::Kind::Other,
    .unmanaged_text = "# mine\n- model_id: local\n  api_base: http://localhost:8080/v1\n",
    .unmanaged_marker = "- model_id: local\n  api_base: http://localhost:8080/v1\n",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/llm/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "model_id: vorn-auto", "model_id: vorn-gone"); },
    .canonical_text = "vorn-auto|http://127.0.0.1:17878/t/llm/v1|vorn",
    .canonical_sha256 = "972cfab0448bf3b86fc0cb0d40b553cd8b833fdb30d15c0e01036c1c0f980c43",
    .install_tool = [](const ScratchHome& h) { install_program(h, "llm"); },
});

// The paths are built from scratch, which belongs to a base class and so exists before these
// members are initialised.
class Llm : public Wiring {
 protected:
  std::unique_ptr<connectors::Connector> tool = connectors::make_llm_connector();
  fs::path models = models_file(scratch);
  fs::path keys = llm_folder(scratch) / "keys.json";
};

// The one-line input comes back indented, with sorted keys and "old" overwritten. As that output
// differs from the input even where no value changed, the restore must bring back the earlier
// bytes, not just take the key out.
TEST_F(Llm, KeyFileGetsThePlaceholderAmongSortedKeysAndIsRestored) {
  const std::string before = "{\"openai\": \"sk-user\", \"anthropic\": {\"k\": 1}, \"vorn\": \"old\"}";
  write_file(keys, before);
  wire(*tool);
  EXPECT_EQ(read_file(keys),
            "{\n"
            "  \"anthropic\": {\n"
            "    \"k\": 1\n"
            "  },\n"
            "  \"openai\": \"sk-user\",\n"
            "  \"vorn\": \"hpfg-wbkej\"\n"
            "}\n");
  // The models entry refers to its key by name only, so the configured key's text must not turn up
  // here.
  EXPECT_EQ(read_file(models).find(context.api_key), std::string::npos);
  unwire(*tool);
  EXPECT_EQ(read_file(keys), before);
  // There was no models file before the connect, so undoing it means deleting the file, not
  // leaving an empty list.
  EXPECT_FALSE(fs::exists(models));
}

TEST_F(Llm, NewKeyFileIsPrivate) {
  wire(*tool);
  EXPECT_EQ(read_file(keys), "{\n  \"vorn\": \"hpfg-wbkej\"\n}\n");
  // Octal 0600 lets the owner read and write and gives group and others nothing.
  EXPECT_EQ(file_mode(keys), 0600u);
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
}

TEST_F(Llm, ModelListsKeepOtherEntriesAndGetOneEntryLast) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // An entry counts as managed by its model_id, even under a tag: in the second case both the
  // plain and the !custom entry go, and the list becomes c followed by one new entry. The flow
  // mapping for b is rewritten in block style.
  const Case cases[] = {
      {"entry in the middle, comments dropped",
       "# models\n- model_id: a\n- model_id: vorn-auto\n  api_base: http://old\n- {model_id: b, aliases: [x]}\n",
       std::string("- model_id: a\n- model_id: b\n  aliases:\n    - x\n") + kManagedEntry},
      {"two entries, one tagged", "- model_id: vorn-auto\n- !custom {model_id: !!str vorn-auto}\n- model_id: c\n",
       std::string("- model_id: c\n") + kManagedEntry},
      {"null document", "~\n", kManagedEntry},
      {"comments only", "# nothing here yet\n", kManagedEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(models, c.before);
    auto receipt = tool->connect(ctx(), store);
    ASSERT_TRUE(receipt) << receipt.error().message();
    EXPECT_EQ(read_file(models), c.after);
  }
}

TEST_F(Llm, FilesThatCannotBeEditedAreRefusedAndNothingIsWritten) {
  struct Case {
    const char* models;
    const char* keys;
    std::string message;
  };
  // In the last two cases the models file is fine and only the key file is bad, so both must be
  // checked before either is written. Two YAML documents in one file count as a parse failure, not
  // as a missing list.
  const Case cases[] = {
      {"a: 1\n", "{}", "llm extra-openai-models.yaml is not a YAML list"},
      {"plain text\n", "{}", "llm extra-openai-models.yaml is not a YAML list"},
      {"- a\n---\n- b\n", "{}", "llm extra-openai-models.yaml parse failed: "},
      {"- model_id: x\n", "{\"a\": ", "llm keys.json parse failed: "},
      {"- model_id: x\n", "[\"vorn\"]", "llm keys.json root is not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.models + std::string(" / ") + c.keys);
    write_file(models, c.models);
    write_file(keys, c.keys);
    auto refused = tool->connect(ctx(), store);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Other);
    EXPECT_TRUE(refused.error().message().starts_with(c.message)) << refused.error().message();
    EXPECT_EQ(read_file(models), c.models);
    EXPECT_EQ(read_file(keys), c.keys);
  }
}

TEST_F(Llm, KeyFileThatCannotBeWrittenLeavesTheModelsFileAsItWas) {
  write_file(models, "- model_id: mine\n");
  write_file(keys / "in-the-way", "");  // a folder where the key file belongs
  auto refused = tool->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(read_file(models), "- model_id: mine\n");
}

TEST_F(Llm, StatusReadsOnlyTheBaseOfTheFirstEntry) {
  wire(*tool);
  // The search text spans two lines, so this changes both the key name and can_stream. Neither
  // affects the status, nor does the missing key file.
  replace_in_file(models, "vorn\n  can_stream: true", "other\n  can_stream: false");
  fs::remove(keys);
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  replace_in_file(models, "  api_base: http://127.0.0.1:17878/t/llm/v1\n", "");
  EXPECT_EQ(status(*tool), ToolStatus::Drifted);
  write_file(models, "- !tagged\n  model_id: vorn-auto\n  api_base: !!str http://127.0.0.1:17878/t/llm/v1\n");
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  write_file(models, "- model_id: vorn-auto\n  api_base: http://127.0.0.1:17878/t/llm/v1\n  # note\n");
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  write_file(models, "a: b\n");
  // A root that is no list gives an error here, not a status such as Drifted.
  EXPECT_FALSE(tool->status(&store.manifest.tools["llm"]));
}

TEST_F(Llm, UserPathVariableMovesBothFilesAndEmptyCountsAsUnset) {
  TempDir elsewhere;
  {
    // The inner block ends the empty value before the second override begins.
    ScopedEnv empty("LLM_USER_PATH", "");
    EXPECT_EQ(tool->config_paths(), (std::vector<fs::path>{models, keys}));
  }
  ScopedEnv custom("LLM_USER_PATH", elsewhere.path().string());
  EXPECT_EQ(tool->config_paths(),
            (std::vector<fs::path>{elsewhere.path() / "extra-openai-models.yaml", elsewhere.path() / "keys.json"}));
  // Only the key file exists in the new folder, and that is enough for detect to succeed.
  write_file(elsewhere.path() / "keys.json", "{}");
  auto found = tool->detect();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->extra_paths, std::vector<fs::path>{elsewhere.path() / "keys.json"});
  EXPECT_EQ(status(*tool), ToolStatus::Unconfigured);
}

TEST_F(Llm, DisconnectRestoresTheKeyFileBesideTheModelsFileItWrote) {
  write_file(keys, "{\"mine\": \"k\"}");
  wire(*tool);
  TempDir elsewhere;
  // The variable changes between connect and disconnect. The key file in the old folder must still
  // be restored, so disconnect cannot rely on the current environment to find it.
  ScopedEnv moved("LLM_USER_PATH", elsewhere.path().string());
  unwire(*tool);
  EXPECT_EQ(read_file(keys), "{\"mine\": \"k\"}");
}

}  // namespace
}  // namespace vorn::testkit
