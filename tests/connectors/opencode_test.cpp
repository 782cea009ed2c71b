/*
 * Checks the connector that puts Vorn's provider entry into opencode's JSON config. The contract
 * row holds the path, sample texts and edits as data, while the fixture tests run the connector
 * directly against a scratch home. They write or wire a file, then read it back or ask for its
 * status. Status is judged against the receipt of an earlier connect, so the status tests wire
 * before they edit.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

std::filesystem::path opencode_config(const ScratchHome& h) { return h.config() / "opencode/opencode.json"; }

// The golden text has its keys in sorted order, as nlohmann::json keeps object keys sorted. The
// invalid text fails on its trailing comma. Renaming baseURL to baseUrl counts as removal because
// JSON keys are case-sensitive, whereas edit_managed leaves the key in place with another address.
VORN_CONTRACT_ROW({
    .id = "opencode",
    .file = opencode_config,
    .golden_on_missing = R"json({
  "model": "vorn/vorn-auto",
  "provider": {
    "vorn": {
      "models": {
        "vorn-auto": {
          "name": "Vorn Auto"
        },
        "vorn-fast": {
          "name": "Vorn Fast"
        },
        "vorn-reasoning": {
          "name": "Vorn Reasoning"
        },
        "vorn-standard": {
          "name": "Vorn Standard"
        }
      },
      "name": "Vorn Router",
      "npm": "@ai-sdk/openai-compatible",
      "options": {
        "apiKey": "hpfg-wbkej",
        "baseURL": "http://127.0.0.1:17878/t/opencode/v1"
      }
    }
  }
}
)json",
    .invalid_text = "{\"theme\": \"dark\",}",
    .unmanaged_text = R"({"theme": "dark", "provider": {"local": {"npm": "x"}}})",
    .unmanaged_marker = "\"local\": {\n      \"npm\": \"x\"\n    }",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/opencode/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"baseURL\"", "\"baseUrl\""); },
    .canonical_text = "provider.vorn.options.baseURL=http://127.0.0.1:17878/t/opencode/v1;model=vorn/vorn-auto",
    .canonical_sha256 = "5b2c8664e861fa5e8f97f6f133b3da0ff37f4463b557ac34cf3e4e22b394af6b",
    .install_tool = [](const ScratchHome& h) { install_program(h, "opencode"); },
});

class OpenCode : public Wiring {
 protected:
  std::filesystem::path file() const { return opencode_config(scratch); }
  // Parses the file afresh on each call, so it shows what is on disk now. Malformed JSON makes
  // parse throw.
  nlohmann::json document() const { return nlohmann::json::parse(read_file(file())); }

  std::unique_ptr<connectors::Connector> tool = connectors::make_opencode_connector();
};

TEST_F(OpenCode, TheConfigFolderVariableNamesTheFolderUnlessEmpty) {
  const auto folder = scratch.home() / "oc";
  {
    ScopedEnv dir("OPENCODE_CONFIG_DIR", folder.string());
    EXPECT_EQ(tool->config_paths(), std::vector{folder / "opencode.json"});
    EXPECT_EQ(wire(*tool).config_path, folder / "opencode.json");
    // The default file must stay absent, which would catch a connector that writes to both places.
    EXPECT_FALSE(std::filesystem::exists(file()));
  }
  // An empty value counts as unset, so the path falls back to the default under the config folder.
  ScopedEnv empty("OPENCODE_CONFIG_DIR", "");
  EXPECT_EQ(tool->config_paths(), std::vector{file()});
}

// The merge goes member by member: name, npm, options.apiKey and options.baseURL are overwritten,
// while extra and options.timeout survive. The models member is filled in when it is missing, as
// in the golden text, but an existing one stays even when it is an empty array.
TEST_F(OpenCode, ItsOwnProviderMembersAreSetAndEverythingElseKept) {
  write_file(file(), R"({"provider": {
      "vorn": {"name": "Mine", "npm": "old", "models": [], "extra": 1,
               "options": {"apiKey": "sk-real", "baseURL": "x", "timeout": 5}},
      "other": {"npm": "y"}}})");
  wire(*tool);
  const auto vorn = document()["provider"]["vorn"];
  EXPECT_EQ(vorn["name"], "Vorn Router");
  EXPECT_EQ(vorn["npm"], "@ai-sdk/openai-compatible");
  EXPECT_EQ(vorn["models"], nlohmann::json::array()) << "an existing models member is the user's";
  EXPECT_EQ(vorn["extra"], 1);
  EXPECT_EQ(vorn["options"], (nlohmann::json{{"apiKey", "hpfg-wbkej"},
                                             {"baseURL", "http://127.0.0.1:17878/t/opencode/v1"},
                                             {"timeout", 5}}));
  EXPECT_EQ(document()["provider"]["other"], (nlohmann::json{{"npm", "y"}}));
}

TEST_F(OpenCode, WrongShapesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each case puts the wrong type one level deeper, from the root down to options, and the message
  // names that level.
  const Case cases[] = {
      {"[]", "opencode config root must be an object"},
      {R"({"provider": "x"})", "opencode `provider` must be an object"},
      {R"({"provider": {"vorn": 5}})", "opencode `provider.vorn` must be an object"},
      {R"({"provider": {"vorn": {"options": []}}})", "opencode `provider.vorn.options` must be an object"},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto refused = tool->connect(ctx(), store);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(refused.error().text(), c.message);
    EXPECT_EQ(refused.error().path(), file());
    // Comparing the raw text shows that the refusal left the file's bytes alone, not just its JSON
    // meaning.
    EXPECT_EQ(read_file(file()), c.text);
  }
}

TEST_F(OpenCode, OnlyTheBaseUrlDecidesTheStatus) {
  struct Case {
    std::function<void(nlohmann::json&)> edit;
    ToolStatus expected;
  };
  const Case cases[] = {
      {[](auto& d) { d["provider"]["vorn"]["options"]["apiKey"] = "sk-mine"; }, ToolStatus::Routed},
      {[](auto& d) { d["provider"]["vorn"]["name"] = "Renamed"; }, ToolStatus::Routed},
      {[](auto& d) { d["provider"]["vorn"].erase("models"); }, ToolStatus::Routed},
      {[](auto& d) { d["provider"]["vorn"]["options"]["baseURL"] = "http://x/v1"; }, ToolStatus::Drifted},
      {[](auto& d) { d["provider"]["vorn"]["options"] = "x"; }, ToolStatus::Disconnected},
      {[](auto& d) { d["provider"].erase("vorn"); }, ToolStatus::Disconnected},
      {[](auto& d) { d = nlohmann::json::array(); }, ToolStatus::Disconnected},
  };
  wire(*tool);
  for (const auto& c : cases) {
    auto edited = document();
    c.edit(edited);
    write_file(file(), edited.dump());
    EXPECT_EQ(status(*tool), c.expected) << edited.dump();
    // Unwiring has to come first: some cases leave a shape that connect refuses, such as an array
    // as root, so wiring straight over it would fail.
    unwire(*tool);
    wire(*tool);
  }
}

TEST_F(OpenCode, AnEmptiedFileIsAParseErrorForStatus) {
  const auto receipt = wire(*tool);
  // Zero bytes are not a JSON document, so status returns an error here instead of Disconnected.
  write_file(file(), "");
  auto found = tool->status(&receipt);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind(), core::CoreError::Kind::ConfigParse);
  EXPECT_EQ(found.error().path(), file());
}

}  // namespace
}  // namespace vorn::testkit
