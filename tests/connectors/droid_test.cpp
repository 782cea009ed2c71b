/*
 * Checks how the Droid connector keeps one entry in the `customModels` array and judges a wiring
 * by it. Since the array is shared with the user's own models, the tests concentrate on which
 * element is taken over, which are left alone and what happens when the array has another shape.
 * They write a settings file in the scratch home, run the connector and inspect the parsed list or
 * the raw text. Receipts in the store carry state from one connect to the next.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

std::filesystem::path droid_settings(const ScratchHome& h) { return h.home() / ".factory/settings.json"; }

// The golden needs the `json` delimiter, because the display name ends in a parenthesis followed
// by a quote, which would close a plain raw string early. The removal edit matches only the array
// entry: the session default reads `custom:vorn-auto`, so the quoted text differs.
VORN_CONTRACT_ROW({
    .id = "droid",
    .file = droid_settings,
    .golden_on_missing = R"json({
  "customModels": [
    {
      "apiKey": "${VORN_API_KEY}",
      "baseUrl": "http://127.0.0.1:17878/t/droid/v1",
      "displayName": "Vorn (Pathfinder)",
      "maxOutputTokens": 16384,
      "model": "vorn-auto",
      "provider": "generic-chat-completion-api"
    }
  ],
  "sessionDefaultSettings": {
    "model": "custom:vorn-auto"
  }
}
)json",
    .invalid_text = "{'model': 'x'}",
    .unmanaged_text = R"({"autonomyLevel": "low", "customModels": [{"model": "gpt-x", "baseUrl": "u"}]})",
    .unmanaged_marker = "\"model\": \"gpt-x\"",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/droid/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"model\": \"vorn-auto\"", "\"model\": \"mine\""); },
    .canonical_text = "customModels[vorn-auto].baseUrl=http://127.0.0.1:17878/t/droid/v1;"
                      "provider=generic-chat-completion-api;model=vorn-auto;"
                      "sessionDefaultSettings.model=custom:vorn-auto",
    .canonical_sha256 = "c7489b5b49cc8631eade166d49e12f05fdea868348f47a295eafc9dfeb841052",
    .install_tool = [](const ScratchHome& h) { install_program(h, "droid"); },
});

class Droid : public Wiring {
 protected:
  std::filesystem::path file() const { return droid_settings(scratch); }
  nlohmann::json models() const { return nlohmann::json::parse(read_file(file()))["customModels"]; }

  std::unique_ptr<connectors::Connector> tool = connectors::make_droid_connector();
};

// No program is installed here, so the folder alone must lead to the find. The check first asks
// whether detect() succeeded, then whether it found a tool.
TEST_F(Droid, AFactoryFolderAloneIsEnoughToFindTheTool) {
  std::filesystem::create_directories(scratch.home() / ".factory");
  auto found = tool->detect();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->name, "Factory Droid");
  EXPECT_EQ((*found)->config_path, file());
}

// Entries are matched by `model`. With a, vorn-auto, b the middle one is replaced and the order
// holds; with two vorn-auto entries only the first is rewritten, and the second keeps its address
// "two". An empty expected name stands for an element that is only counted, such as the bare
// string, which cannot be indexed by key.
TEST_F(Droid, TheFirstVornEntryIsReplacedInPlaceOrOneIsAppended) {
  struct Case {
    const char* before;
    std::vector<std::string> models_after;  // "vorn-auto*" marks the connector's entry
  };
  const Case cases[] = {
      {R"({"customModels": [{"model": "a"}, "text", {"model": 5}]})", {"a", "", "", "vorn-auto*"}},
      {R"({"customModels": [{"model": "a"}, {"model": "vorn-auto", "displayName": "Mine", "x": 1}, {"model": "b"}]})",
       {"a", "vorn-auto*", "b"}},
      {R"({"customModels": [{"model": "vorn-auto", "baseUrl": "one"}, {"model": "vorn-auto", "baseUrl": "two"}]})",
       {"vorn-auto*", "vorn-auto"}},
  };
  for (const auto& c : cases) {
    // Dropping the receipt makes the first wire() of each case a first connect, not a repeat over
    // the previous case's file.
    store.manifest.tools.clear();
    write_file(file(), c.before);
    wire(*tool);
    wire(*tool);  // again, with the receipt in place: the list does not grow
    const auto list = models();
    ASSERT_EQ(list.size(), c.models_after.size()) << list.dump();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string& want = c.models_after[i];
      if (want == "vorn-auto*") {
        // Six is the number of members in the golden's entry. The user's extra `x` would make it
        // seven, so this shows that the entry is replaced whole and not merged.
        EXPECT_EQ(list[i].size(), 6u) << list[i].dump();
        EXPECT_EQ(list[i]["baseUrl"], "http://127.0.0.1:17878/t/droid/v1");
        EXPECT_EQ(list[i]["displayName"], "Vorn (Pathfinder)");
      } else if (!want.empty()) {
        EXPECT_EQ(list[i]["model"], want) << list.dump();
        EXPECT_NE(list[i].value("baseUrl", ""), "http://127.0.0.1:17878/t/droid/v1");
      }
    }
  }
}

// A null `customModels` is refused like an object is; it is not treated as an absent list that
// could be created.
TEST_F(Droid, WrongShapesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[]", "settings.json root must be an object"},
      {R"({"customModels": null})", "`customModels` must be an array"},
      {R"({"customModels": {"model": "vorn-auto"}})", "`customModels` must be an array"},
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

// The provider may change and the status stays Routed, although the canonical text includes it. A
// later duplicate with another address does not matter either, since the first match decides.
TEST_F(Droid, OnlyTheFirstVornEntrysBaseUrlDecidesTheStatus) {
  struct Case {
    std::function<void(std::string&)> edit;
    ToolStatus expected;
  };
  // Cases work on raw text so that the last one can leave a file that is not JSON; this wrapper
  // lets the others edit a parsed document. The inner lambda copies `change` because it outlives
  // the parameter.
  const auto edit_json = [](std::function<void(nlohmann::json&)> change) {
    return [change](std::string& text) {
      auto doc = nlohmann::json::parse(text);
      change(doc);
      text = doc.dump();
    };
  };
  // The explicit reference return type matters: without it the lambda would return a copy and the
  // edits would never reach the document.
  const auto entry = [](nlohmann::json& d) -> nlohmann::json& { return d["customModels"][0]; };
  const Case cases[] = {
      {edit_json([&](auto& d) { entry(d)["displayName"] = "Mine"; }), ToolStatus::Routed},
      {edit_json([&](auto& d) { entry(d)["apiKey"] = "sk-mine"; }), ToolStatus::Routed},
      {edit_json([&](auto& d) { entry(d)["provider"] = "anthropic"; }), ToolStatus::Routed},
      {edit_json([&](auto& d) { entry(d)["maxOutputTokens"] = 1; }), ToolStatus::Routed},
      {edit_json([&](auto& d) { d["customModels"].push_back({{"model", "vorn-auto"}, {"baseUrl", "x"}}); }),
       ToolStatus::Routed},
      {edit_json([&](auto& d) { entry(d)["baseUrl"] = "http://x/v1"; }), ToolStatus::Drifted},
      {edit_json([&](auto& d) { entry(d)["baseUrl"] = 1; }), ToolStatus::Disconnected},
      {edit_json([&](auto& d) { entry(d)["model"] = "mine"; }), ToolStatus::Disconnected},
      {edit_json([](auto& d) { d["customModels"] = nlohmann::json::object(); }), ToolStatus::Disconnected},
      {edit_json([](auto& d) { d.erase("customModels"); }), ToolStatus::Disconnected},
      {edit_json([](auto& d) { d = "text"; }), ToolStatus::Disconnected},
      {[](std::string& text) { text = "\t\n"; }, ToolStatus::Disconnected},
  };
  wire(*tool);
  for (const auto& c : cases) {
    std::string text = read_file(file());
    c.edit(text);
    write_file(file(), text);
    EXPECT_EQ(status(*tool), c.expected) << text;
    // Each case begins from a new connect, even after an edit that left a bare string or only
    // whitespace in the file.
    unwire(*tool);
    wire(*tool);
  }
}

}  // namespace
}  // namespace vorn::testkit
