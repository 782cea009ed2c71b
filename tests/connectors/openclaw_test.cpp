/*
 * Runs the connector that reads a JSON5 settings file and writes it back as plain JSON, with a
 * provider, its four models and the default model set. Tests put a document in the scratch home,
 * connect, and then look at parsed members where the layout does not matter, or at raw text where
 * it does. Disconnecting must bring back the original JSON5, comments included. Status tests edit
 * the written document and compare the answer with a table.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connectors/factories.hpp"
#include "core/json_reader.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

std::filesystem::path openclaw_config(const ScratchHome& h) { return h.home() / ".openclaw/openclaw.json"; }

// Gives one model object at the depth it has in the golden file, with its keys in alphabetical
// order. last leaves out the comma, as strict JSON allows none before the closing bracket.
std::string tier(const char* id, const char* name, bool last) {
  return std::string("          {\n") +
         "            \"contextWindow\": 200000,\n"
         "            \"id\": \"" + id + "\",\n"
         "            \"maxTokens\": 8192,\n"
         "            \"name\": \"" + name + "\"\n"
         "          }" + (last ? "\n" : ",\n");
}

// The tiers must come in the same order as the ids in canonical_text, because order is part of the
// managed value. remove_managed searches for "vorn" with both quotes, so it hits the provider's
// key but not "vorn/vorn-auto". The marker is the user's unquoted JSON5 entry as it looks once
// written as strict JSON.
VORN_CONTRACT_ROW({
    .id = "openclaw",
    .file = openclaw_config,
    .golden_on_missing = std::string("{\n"
                                     "  \"agents\": {\n"
                                     "    \"defaults\": {\n"
                                     "      \"model\": {\n"
                                     "        \"primary\": \"vorn/vorn-auto\"\n"
                                     "      }\n"
                                     "    }\n"
                                     "  },\n"
                                     "  \"models\": {\n"
                                     "    \"providers\": {\n"
                                     "      \"vorn\": {\n"
                                     "        \"api\": \"openai-completions\",\n"
                                     "        \"apiKey\": \"hpfg-wbkej\",\n"
                                     "        \"baseUrl\": \"http://127.0.0.1:17878/t/openclaw/v1\",\n"
                                     "        \"models\": [\n") +
                         tier("vorn-auto", "Vorn Pathfinder", false) + tier("vorn-fast", "Vorn Quick Track", false) +
                         tier("vorn-standard", "Vorn Steady Hand", false) +
                         tier("vorn-reasoning", "Vorn Long Mind", true) +
                         "        ]\n"
                         "      }\n"
                         "    }\n"
                         "  }\n"
                         "}\n",
    // This tool reports unreadable files as Other, without the path.
    .invalid_text = "{gateway: {port: 18789,,}}",
    .invalid_kind = core::CoreError::Kind::Other,
    .unmanaged_text = "// mine\n{gateway: {port: 18789,}, models: {providers: {local: {api: 'ollama'}}},}\n",
    .unmanaged_marker = "\"local\": {\n        \"api\": \"ollama\"\n      }",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/openclaw/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"vorn\"", "\"gone\""); },
    .canonical_text = "vorn|openai-completions|http://127.0.0.1:17878/t/openclaw/v1|"
                      "vorn-auto,vorn-fast,vorn-standard,vorn-reasoning|primary=vorn/vorn-auto",
    .canonical_sha256 = "c2fc3864402602d9b5f26d847826f9e8ded2885c285228bc20834334b0670aac",
    .install_tool = [](const ScratchHome& h) { install_program(h, "openclaw"); },
});

class OpenClaw : public Wiring {
 protected:
  std::filesystem::path file() const { return openclaw_config(scratch); }
  // Parses strictly and throws on JSON5, so it suits files the connector has written, not the
  // inputs of the tests.
  nlohmann::json document() const { return nlohmann::json::parse(read_file(file())); }

  std::unique_ptr<connectors::Connector> tool = connectors::make_openclaw_connector();
};

TEST_F(OpenClaw, TheFirstNonEmptyVariableNamesTheFile) {
  const auto h = scratch.home();
  struct Case {
    std::optional<std::string> config_path, state_dir, home;
    std::filesystem::path expected;
  };
  // nullopt leaves a variable unset and "" sets it to nothing, and both pass the choice on to the
  // next one. The state folder holds the file directly, while the home variable gets .openclaw
  // added: oh becomes oh/.openclaw/openclaw.json. With all three empty, the scratch home is used.
  const Case cases[] = {
      {(h / "a.json").string(), (h / "state").string(), (h / "oh").string(), h / "a.json"},
      {std::nullopt, (h / "state").string(), (h / "oh").string(), h / "state/openclaw.json"},
      {"", (h / "state").string(), std::nullopt, h / "state/openclaw.json"},
      {std::nullopt, std::nullopt, (h / "oh").string(), h / "oh/.openclaw/openclaw.json"},
      {"", "", "", h / ".openclaw/openclaw.json"},
  };
  for (const auto& c : cases) {
    // The overrides live for one pass of the loop, so no case sees the variables of the one
    // before.
    ScopedEnv config_path("OPENCLAW_CONFIG_PATH", c.config_path);
    ScopedEnv state_dir("OPENCLAW_STATE_DIR", c.state_dir);
    ScopedEnv home("OPENCLAW_HOME", c.home);
    EXPECT_EQ(tool->config_paths(), std::vector{c.expected});
  }
}

// The input mixes comments, unquoted and single-quoted names, a hex number, a bare fraction and
// trailing commas, none of which strict JSON accepts.
TEST_F(OpenClaw, Json5IsReadAndPlainJsonWritten) {
  const std::string before =
      "/* OpenClaw settings */\n"
      "{\n"
      "  // the gateway\n"
      "  gateway: {port: 0x4965, bind: 'loopback', ratio: .5,},\n"
      "  'quoted': \"it's\",\n"
      "  models: {providers: {vorn: {stale: true}, local: {api: 'ollama'}}},\n"
      "  agents: {defaults: {model: {primary: 'local/x', fallbacks: ['a',],}, workspace: '~/w'}},\n"
      "}\n";
  write_file(file(), before);
  const auto receipt = wire(*tool);

  const std::string after = read_file(file());
  auto strict = core::parse_json(after);
  ASSERT_TRUE(strict) << after;
  EXPECT_EQ(after.find("OpenClaw settings"), std::string::npos);
  EXPECT_EQ(after.find("the gateway"), std::string::npos);
  // 0x4965 is 16384 + 2304 + 96 + 5 = 18789, and .5 becomes 0.5. The comparison is by value, so
  // the order of members plays no part.
  EXPECT_EQ((*strict)["gateway"], (nlohmann::json{{"bind", "loopback"}, {"port", 18789}, {"ratio", 0.5}}));
  EXPECT_EQ((*strict)["quoted"], "it's");
  EXPECT_EQ((*strict)["models"]["providers"]["local"], (nlohmann::json{{"api", "ollama"}}));
  // The provider is replaced whole, so stale must go. In the model object only primary is set, and
  // the user's fallbacks stay.
  EXPECT_FALSE((*strict)["models"]["providers"]["vorn"].contains("stale"));
  EXPECT_EQ((*strict)["agents"]["defaults"]["model"],
            (nlohmann::json{{"fallbacks", {"a"}}, {"primary", "vorn/vorn-auto"}}));
  EXPECT_EQ((*strict)["agents"]["defaults"]["workspace"], "~/w");
  EXPECT_EQ(status(*tool), ToolStatus::Routed);

  unwire(*tool);
  // Comments and number forms are gone from the written JSON, so this text could not be rebuilt
  // from it and has to come from what was kept at connect.
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(OpenClaw, MembersOfTheWrongTypeOnTheWayAreReplaced) {
  struct Case {
    const char* before;
    nlohmann::json models_after_without_vorn;
    nlohmann::json model_after;
  };
  // On the way to a managed member, a value that is no object gives way to one: providers: [1]
  // becomes an object while mode beside it stays. A model given as the string 'local/x' becomes an
  // object with primary alone, but an existing object keeps its other members, such as x.
  const Case cases[] = {
      {"{models: 'x', agents: {defaults: {model: 'local/x'}}}", {{"providers", nlohmann::json::object()}},
       {{"primary", "vorn/vorn-auto"}}},
      {"{models: {mode: 'merge', providers: [1]}, agents: []}",
       {{"mode", "merge"}, {"providers", nlohmann::json::object()}},
       {{"primary", "vorn/vorn-auto"}}},
      {"{models: {providers: {vorn: 7, b: {}}}, agents: {defaults: {model: {primary: 'p', x: 1}}}}",
       {{"providers", {{"b", nlohmann::json::object()}}}},
       {{"primary", "vorn/vorn-auto"}, {"x", 1}}},
  };
  for (const auto& c : cases) {
    // Clearing the manifest makes each case a first connect instead of a repeat of the one before.
    store.manifest.tools.clear();
    write_file(file(), c.before);
    wire(*tool);
    auto doc = document();
    EXPECT_EQ(doc["models"]["providers"]["vorn"]["baseUrl"], "http://127.0.0.1:17878/t/openclaw/v1") << c.before;
    // With the managed provider taken out, the rest can be compared as a whole, which also catches
    // members that should not be there.
    doc["models"]["providers"].erase("vorn");
    EXPECT_EQ(doc["models"], c.models_after_without_vorn) << c.before;
    EXPECT_EQ(doc["agents"]["defaults"]["model"], c.model_after) << c.before;
  }
}

TEST_F(OpenClaw, UnreadableDocumentsAreRefusedByConnectAndStatus) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"{a: 1,,}", "openclaw config JSON5 parse failed: "},
      {"{a: 1}\n/* open", "openclaw config JSON5 parse failed: "},
      {"[1, 2,]", "openclaw config root is not a JSON object"},
      {"'text'", "openclaw config root is not a JSON object"},
  };
  // Status needs a receipt and a refused connect returns none, so one is made while the file is
  // still good.
  const auto receipt = wire(*tool);
  for (const auto& c : cases) {
    write_file(file(), c.text);
    auto refused = tool->connect(ctx(), store);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Other);
    EXPECT_TRUE(refused.error().text().starts_with(c.message)) << refused.error().text();
    EXPECT_EQ(read_file(file()), c.text);
    auto found = tool->status(&receipt);
    ASSERT_FALSE(found) << c.text;
    // Connect and status must explain an unreadable file in the same words.
    EXPECT_EQ(found.error().text(), refused.error().text());
  }
  // The reader's position comes through; the file's text does not.
  write_file(file(), "{a: 1,,}");
  // In {a: 1,,} the first comma is column 6 and allowed. The second, in column 7, is the one
  // reported.
  EXPECT_EQ(tool->connect(ctx(), store).error().text(),
            "openclaw config JSON5 parse failed: unexpected character at line 1 column 7");
}

// JSON has no Infinity or NaN; writing null in their place would change the
// user's settings without a word.
TEST_F(OpenClaw, InfinityOrNaNOutsideTheManagedMembersIsRefused) {
  // The NaN in the last text sits in the same object as primary, but only primary is replaced
  // there, so the value would have to be written and the connect is refused.
  const char* refused_texts[] = {
      "{gateway: {timeout: Infinity}}",
      "{limits: [1, -Infinity]}",
      "{agents: {defaults: {model: {temperature: NaN}}}}",
  };
  for (const char* text : refused_texts) {
    write_file(file(), text);
    auto refused = tool->connect(ctx(), store);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Other);
    EXPECT_TRUE(refused.error().text().starts_with("openclaw config serialize failed: ")) << refused.error().text();
    EXPECT_EQ(read_file(file()), text);
  }
  // A value the connector replaces anyway does not stand in the way.
  write_file(file(), "{models: {providers: {vorn: {weight: NaN}}}}");
  wire(*tool);
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
}

TEST_F(OpenClaw, StatusFollowsTheManagedValues) {
  struct Case {
    std::function<void(nlohmann::json&)> edit;
    ToolStatus expected;
  };
  // The return type is spelled out because a plain lambda would return a copy, and the edits would
  // then be lost.
  const auto vorn = [](nlohmann::json& d) -> nlohmann::json& { return d["models"]["providers"]["vorn"]; };
  // The base, the api, the ids with their order and the primary model count; the key, the display
  // names and the limits do not. A text added to the end of the models is ignored, but swapping
  // two or removing the fourth is Drifted. A vorn member of the wrong type is still present and so
  // Drifted, while one that is gone, or whose parent is no object, is Disconnected.
  const Case cases[] = {
      {[&](auto& d) { vorn(d)["apiKey"] = "sk-mine"; }, ToolStatus::Routed},
      {[&](auto& d) { vorn(d)["models"][1]["name"] = "Mine"; }, ToolStatus::Routed},
      {[&](auto& d) { vorn(d)["models"][0]["maxTokens"] = 1; }, ToolStatus::Routed},
      {[&](auto& d) { vorn(d)["models"].push_back("text"); }, ToolStatus::Routed},
      {[&](auto& d) { vorn(d)["baseUrl"] = "http://x/v1"; }, ToolStatus::Drifted},
      {[&](auto& d) { vorn(d)["api"] = "anthropic"; }, ToolStatus::Drifted},
      {[&](auto& d) { d["agents"]["defaults"]["model"]["primary"] = "local/x"; }, ToolStatus::Drifted},
      {[&](auto& d) { d["agents"] = 1; }, ToolStatus::Drifted},
      {[&](auto& d) { std::swap(vorn(d)["models"][0], vorn(d)["models"][1]); }, ToolStatus::Drifted},
      {[&](auto& d) { vorn(d)["models"].erase(3); }, ToolStatus::Drifted},
      {[&](auto& d) { vorn(d) = "text"; }, ToolStatus::Drifted},
      {[](auto& d) { d["models"]["providers"].erase("vorn"); }, ToolStatus::Disconnected},
      {[](auto& d) { d["models"]["providers"] = nlohmann::json::array(); }, ToolStatus::Disconnected},
      {[](auto& d) { d = nlohmann::json::object(); }, ToolStatus::Disconnected},
  };
  wire(*tool);
  for (const auto& c : cases) {
    auto edited = document();
    c.edit(edited);
    write_file(file(), edited.dump());
    EXPECT_EQ(status(*tool), c.expected) << edited.dump();
    // Disconnecting and connecting again gives the next case an unedited file to start from.
    unwire(*tool);
    wire(*tool);
  }
  // A file with nothing but white space is treated as holding no entry, not as a parse failure.
  write_file(file(), "\n");
  EXPECT_EQ(status(*tool), ToolStatus::Disconnected);
}

}  // namespace
}  // namespace vorn::testkit
