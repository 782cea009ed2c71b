/*
 * Tests the connector that writes four tier entries into a JSON settings file, along with an
 * environment key, a default model and an auth type. The contract row supplies the expected file
 * and the edits for the shared connector tests. The fixture tests then cover what that row cannot:
 * merging with a user's own providers, the order in which malformed shapes are rejected, which
 * values decide the status, and a change of port. They go through wire(), which connects and keeps
 * the receipt in the store, and then read the file back from disk.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

std::filesystem::path qwen_settings(const ScratchHome& h) { return h.home() / ".qwen/settings.json"; }

// Renders one provider object exactly as the golden file has it, with keys in alphabetical order
// and fixed indentation. Pass last as true for the final entry only, since it leaves out the comma
// and a strict parser would reject a trailing one.
std::string tier_entry(const char* id, const char* name, const char* description, bool last) {
  return std::string("      {\n") +
         "        \"baseUrl\": \"http://127.0.0.1:17878/t/qwen/v1\",\n"
         "        \"description\": \"" + description + "\",\n"
         "        \"envKey\": \"VORN_API_KEY\",\n"
         "        \"id\": \"" + id + "\",\n"
         "        \"name\": \"" + name + "\"\n"
         "      }" + (last ? "\n" : ",\n");
}

// The golden text is compared as text, so key order and spacing count. The canonical text names
// the base URL, the auth type and the model but not the API key, so a changed key does not alter
// it. Renaming the openai list takes the tier entries away from where the connector looks for
// them.
VORN_CONTRACT_ROW({
    .id = "qwen",
    .file = qwen_settings,
    .golden_on_missing = "{\n"
                         "  \"env\": {\n"
                         "    \"VORN_API_KEY\": \"hpfg-wbkej\"\n"
                         "  },\n"
                         "  \"model\": {\n"
                         "    \"name\": \"vorn-auto\"\n"
                         "  },\n"
                         "  \"modelProviders\": {\n"
                         "    \"openai\": [\n" +
                         tier_entry("vorn-auto", "Vorn Auto", "Vorn Router (auto-routing)", false) +
                         tier_entry("vorn-fast", "Vorn Fast", "Vorn Router (fast tier)", false) +
                         tier_entry("vorn-standard", "Vorn Standard", "Vorn Router (standard tier)", false) +
                         tier_entry("vorn-reasoning", "Vorn Reasoning", "Vorn Router (reasoning tier)", true) +
                         "    ]\n"
                         "  },\n"
                         "  \"security\": {\n"
                         "    \"auth\": {\n"
                         "      \"selectedType\": \"openai\"\n"
                         "    }\n"
                         "  }\n"
                         "}\n",
    .invalid_text = "{\"env\": {\"A\": \"b\"}, }",
    .unmanaged_text = "{\"env\": {\"OPENAI_MODEL\": \"x\"}, \"theme\": \"dark\"}",
    .unmanaged_marker = "\"OPENAI_MODEL\": \"x\"",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/qwen/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"openai\"", "\"other\""); },
    .canonical_text = "modelProviders.openai[vorn].baseUrl=http://127.0.0.1:17878/t/qwen/v1;"
                      "security.auth.selectedType=openai;model.name=vorn-auto",
    .canonical_sha256 = "a735ea555779ef6ad20db99744c8e95692caae421bab91112d7a8448b313a4fa",
    .install_tool = [](const ScratchHome& h) { install_program(h, "qwen"); },
});

class Qwen : public Wiring {
 protected:
  // Parses the file again on each call, so a test sees what is on disk now and not an earlier
  // state.
  nlohmann::json document() const { return nlohmann::json::parse(read_file(qwen_settings(scratch))); }
  // Returns a copy; changing it does not touch the file.
  nlohmann::json providers() const { return document()["modelProviders"]["openai"]; }

  std::unique_ptr<connectors::Connector> tool = connectors::make_qwen_connector();
};

// Ownership is judged by envKey, not by id. The entry "claimed" carries VORN_API_KEY and is
// dropped, while "bare", which has no envKey, and the plain string are kept.
TEST_F(Qwen, TheUsersProvidersStayInFrontAndOursAreReplaced) {
  write_file(qwen_settings(scratch), R"({"modelProviders": {"openai": [
      {"id": "mine", "envKey": "OPENAI_API_KEY"},
      {"id": "claimed", "envKey": "VORN_API_KEY"},
      {"id": "bare"},
      "text"
    ], "anthropic": []}, "env": {"OPENAI_API_KEY": "sk-mine"}})");
  wire(*tool);
  wire(*tool);  // again, with the receipt in place

  const auto list = providers();
  // Three surviving user items plus four tiers make 7. Had the second wire appended instead of
  // replacing, there would be 11.
  ASSERT_EQ(list.size(), 7u) << list.dump();
  EXPECT_EQ(list[0]["id"], "mine");
  EXPECT_EQ(list[1]["id"], "bare");
  EXPECT_EQ(list[2], "text");
  const char* ids[] = {"vorn-auto", "vorn-fast", "vorn-standard", "vorn-reasoning"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list[3 + i]["id"], ids[i]);
  EXPECT_EQ(document()["modelProviders"]["anthropic"], nlohmann::json::array());
  EXPECT_EQ(document()["env"]["OPENAI_API_KEY"], "sk-mine");
  EXPECT_EQ(document()["env"]["VORN_API_KEY"], "hpfg-wbkej");
}

// The first two cases also have a bad env, yet the error names modelProviders, so that check comes
// first. The third has no modelProviders at all, which is allowed, and so reaches the env check.
TEST_F(Qwen, WrongShapesAreRefusedInOrderAndLeftAsTheyWere) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"modelProviders": [], "env": "x"})", "qwen `modelProviders` must be an object"},
      {R"({"modelProviders": {"openai": {}}, "env": "x"})", "qwen `modelProviders.openai` must be an array"},
      {R"({"env": "x"})", "qwen `env` must be an object"},
      {"[]", "qwen settings root must be an object"},
  };
  for (const auto& c : cases) {
    write_file(qwen_settings(scratch), c.text);
    auto refused = tool->connect(ctx(), store);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(refused.error().text(), c.message);
    EXPECT_EQ(refused.error().path(), qwen_settings(scratch));
    // A refusal must leave the file byte for byte as the user wrote it.
    EXPECT_EQ(read_file(qwen_settings(scratch)), c.text);
  }
}

// A foreign URL in entry 1 is still Routed, but in entry 0 it means Drifted. If entry 0 or its URL
// is gone, the result is Disconnected.
TEST_F(Qwen, OnlyTheFirstTierEntrysBaseUrlDecidesTheStatus) {
  struct Case {
    std::function<void(nlohmann::json&)> edit;
    ToolStatus expected;
  };
  const Case cases[] = {
      {[](auto& d) { d["modelProviders"]["openai"][1]["baseUrl"] = "http://x/v1"; }, ToolStatus::Routed},
      {[](auto& d) { d["modelProviders"]["openai"][0]["name"] = "Renamed"; }, ToolStatus::Routed},
      {[](auto& d) { d["env"]["VORN_API_KEY"] = "sk-mine"; }, ToolStatus::Routed},
      {[](auto& d) { d["modelProviders"]["openai"][0]["baseUrl"] = "http://x/v1"; }, ToolStatus::Drifted},
      {[](auto& d) { d["modelProviders"]["openai"][0].erase("baseUrl"); }, ToolStatus::Disconnected},
      {[](auto& d) { d["modelProviders"]["openai"] = nlohmann::json::array(); }, ToolStatus::Disconnected},
      {[](auto& d) { d.erase("modelProviders"); }, ToolStatus::Disconnected},
  };
  for (const auto& c : cases) {
    // Both the file and the receipt go, so each case starts from a first connect and no earlier
    // edit carries over.
    std::filesystem::remove(qwen_settings(scratch));
    store.manifest.tools.clear();
    wire(*tool);
    auto edited = document();
    c.edit(edited);
    // dump() writes compact JSON, unlike the indented file that connect produced, so the Routed
    // cases also show that layout plays no part in the status.
    write_file(qwen_settings(scratch), edited.dump());
    EXPECT_EQ(status(*tool), c.expected) << edited.dump();
  }
}

// The port is part of the base URL, so the managed hash has to change with it. The backup folder
// must not: the second receipt keeps the one from the first connect, which predates any wiring.
TEST_F(Qwen, ANewPortRewritesEveryTierEntry) {
  const auto first = wire(*tool);
  context.port = 17879;
  const auto second = wire(*tool);
  EXPECT_NE(second.managed_hash, first.managed_hash);
  EXPECT_EQ(second.backup_dir, first.backup_dir);
  for (const auto& entry : providers()) EXPECT_EQ(entry["baseUrl"], "http://127.0.0.1:17879/t/qwen/v1");
}

}  // namespace
}  // namespace vorn::testkit
