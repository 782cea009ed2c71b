/*
 * Checks the connector that writes a vorn entry under providers in Pi's models.json. The contract
 * row gives the expected text and sample edits, and the fixture tests run detect, connect and
 * status against a scratch home. Connect replaces the vorn entry as a whole and keeps its
 * neighbours. Status, in contrast, looks at the entry's base URL alone, so the tests for the two
 * expect different things of the same members.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

std::filesystem::path pi_models(const ScratchHome& h) { return h.home() / ".pi/agent/models.json"; }

// The apiKey is written as the literal text $VORN_API_KEY, not as a key's value. The invalid text
// fails on its unquoted key. Searching for "vorn" with both quotes hits the provider's key but not
// "vorn-auto".
VORN_CONTRACT_ROW({
    .id = "pi",
    .file = pi_models,
    .golden_on_missing = R"json({
  "providers": {
    "vorn": {
      "api": "openai-completions",
      "apiKey": "$VORN_API_KEY",
      "baseUrl": "http://127.0.0.1:17878/t/pi/v1",
      "models": [
        {
          "id": "vorn-auto"
        }
      ]
    }
  }
}
)json",
    .invalid_text = "{providers: {}}",
    .unmanaged_text = R"({"providers": {"ollama": {"baseUrl": "http://localhost:11434/v1"}}})",
    .unmanaged_marker = "\"baseUrl\": \"http://localhost:11434/v1\"",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/pi/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"vorn\"", "\"gone\""); },
    .canonical_text = "providers.vorn.baseUrl=http://127.0.0.1:17878/t/pi/v1;api=openai-completions;model=vorn-auto",
    .canonical_sha256 = "6b4e43c9f3c05d75e122b70e8f7050662d1f0947c9dacedddea3e688792750f2",
    .install_tool = [](const ScratchHome& h) { install_program(h, "pi"); },
});

class Pi : public Wiring {
 protected:
  std::filesystem::path file() const { return pi_models(scratch); }
  nlohmann::json document() const { return nlohmann::json::parse(read_file(file())); }

  std::unique_ptr<connectors::Connector> tool = connectors::make_pi_connector();
};

TEST_F(Pi, APiFolderAloneIsEnoughToFindTheTool) {
  // No program is installed and there is no models.json, so the bare folder is what detect has to
  // go on. Connect must then create the agent folder as well as the file.
  std::filesystem::create_directories(scratch.home() / ".pi");
  auto found = tool->detect();
  // Two checks in one: the call succeeded, and the optional inside it holds a found tool.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->config_path, file());
  EXPECT_EQ(status(*tool), ToolStatus::Unconfigured);
  wire(*tool);
  EXPECT_TRUE(std::filesystem::is_regular_file(file()));
}

TEST_F(Pi, TheVornEntryIsReplacedWholeAndTheRestKept) {
  write_file(file(), R"({"providers": {"vorn": {"api": "x", "apiKey": "sk-real", "headers": {"a": "b"}},
                                      "ollama": {"api": "openai-completions"}}, "default": "ollama"})");
  wire(*tool);
  const auto doc = document();
  // The old headers member must be gone, which a merge would have kept. In the models value the
  // innermost braces are a key and value pair, the next make an object and the outer ones an array
  // of one model.
  EXPECT_EQ(doc["providers"]["vorn"], (nlohmann::json{{"api", "openai-completions"},
                                                      {"apiKey", "$VORN_API_KEY"},
                                                      {"baseUrl", "http://127.0.0.1:17878/t/pi/v1"},
                                                      {"models", {{{"id", "vorn-auto"}}}}}));
  EXPECT_EQ(doc["providers"]["ollama"], (nlohmann::json{{"api", "openai-completions"}}));
  EXPECT_EQ(doc["default"], "ollama");
}

TEST_F(Pi, WrongShapesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Both containers above the vorn entry are checked, the root and providers, because neighbours
  // kept there would be lost if they were replaced.
  const Case cases[] = {
      {"[]", "models.json root must be an object"},
      {R"({"providers": []})", "`providers` must be an object"},
  };
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto refused = tool->connect(ctx(), store);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(refused.error().text(), c.message);
    EXPECT_EQ(refused.error().path(), file());
    EXPECT_EQ(read_file(file()), c.text);
  }
}

TEST_F(Pi, OnlyTheBaseUrlDecidesTheStatusAndAnEmptiedFileIsUnwired) {
  struct Case {
    std::function<void(std::string&)> edit;
    ToolStatus expected;
  };
  // Turns a change to parsed JSON into a change to text. The cases work on text because the last
  // one, a blank file, is not JSON and could not be expressed otherwise.
  const auto edit_json = [](std::function<void(nlohmann::json&)> change) {
    // Captures change by value, since the returned lambda outlives this call's parameter.
    return [change](std::string& text) {
      auto doc = nlohmann::json::parse(text);
      change(doc);
      text = doc.dump();
    };
  };
  // Other members may change freely and stay Routed, and a different URL is Drifted. A missing
  // entry, an array as root and a file of whitespace alone are Disconnected, the last without a
  // parse error.
  const Case cases[] = {
      {edit_json([](auto& d) { d["providers"]["vorn"]["api"] = "anthropic"; }), ToolStatus::Routed},
      {edit_json([](auto& d) { d["providers"]["vorn"]["apiKey"] = "sk-mine"; }), ToolStatus::Routed},
      {edit_json([](auto& d) { d["providers"]["vorn"]["models"] = nlohmann::json::array(); }), ToolStatus::Routed},
      {edit_json([](auto& d) { d["providers"]["vorn"]["baseUrl"] = "http://x/v1"; }), ToolStatus::Drifted},
      {edit_json([](auto& d) { d["providers"].erase("vorn"); }), ToolStatus::Disconnected},
      {edit_json([](auto& d) { d = nlohmann::json::array(); }), ToolStatus::Disconnected},
      {[](std::string& text) { text = " \n"; }, ToolStatus::Disconnected},
  };
  wire(*tool);
  for (const auto& c : cases) {
    std::string text = read_file(file());
    c.edit(text);
    write_file(file(), text);
    EXPECT_EQ(status(*tool), c.expected) << text;
    // The array case leaves a root that connect refuses, so unwiring must come before the next
    // wiring.
    unwire(*tool);
    wire(*tool);
  }
}

}  // namespace
}  // namespace vorn::testkit
