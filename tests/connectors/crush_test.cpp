/*
 * Checks how the Crush connector merges its provider into a JSON config, refuses documents of the
 * wrong shape and reports the state of a wiring. The contract row holds the sample texts and
 * edits, while the fixture tests cover what is particular to this tool. Those tests prepare the
 * scratch home, run the connector against it and read the file back. Row and fixture take the path
 * from one function, so both look at the same file.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

std::filesystem::path crush_config(const ScratchHome& h) { return h.config() / "crush/crush.json"; }

// The golden lists its keys in alphabetical order, as nlohmann::json writes objects. The invalid
// text fails on its // comment, which strict JSON does not allow. Renaming `base_url` takes the
// managed value away while the file still parses.
VORN_CONTRACT_ROW({
    .id = "crush",
    .file = crush_config,
    .golden_on_missing = R"json({
  "providers": {
    "vorn": {
      "api_key": "hpfg-wbkej",
      "base_url": "http://127.0.0.1:17878/t/crush/v1",
      "type": "openai"
    }
  }
}
)json",
    .invalid_text = "{\"options\": {} // mine\n}",
    .unmanaged_text = R"({"options": {"debug": true}, "providers": {"local": {"type": "ollama"}}})",
    .unmanaged_marker = "\"debug\": true",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/crush/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"base_url\"", "\"url\""); },
    .canonical_text = "providers.vorn.base_url=http://127.0.0.1:17878/t/crush/v1",
    .canonical_sha256 = "f9bbaef44539c814088c627b4eeeebec952451ae437273f8966e2acc009d9998",
    .install_tool = [](const ScratchHome& h) { install_program(h, "crush"); },
});

class Crush : public Wiring {
 protected:
  std::filesystem::path file() const { return crush_config(scratch); }
  nlohmann::json document() const { return nlohmann::json::parse(read_file(file())); }

  std::unique_ptr<connectors::Connector> tool = connectors::make_crush_connector();
};

// An empty variable counts as unset, so the path falls back to the one under the config folder.
// The first value lives in its own block, so it has ended before the empty one is set.
TEST_F(Crush, TheGlobalConfigVariableNamesTheFolderUnlessEmpty) {
  const auto folder = scratch.home() / "crush-global";
  {
    ScopedEnv dir("CRUSH_GLOBAL_CONFIG", folder.string());
    EXPECT_EQ(wire(*tool).config_path, folder / "crush.json");
    EXPECT_FALSE(std::filesystem::exists(file()));
  }
  ScopedEnv empty("CRUSH_GLOBAL_CONFIG", "");
  EXPECT_EQ(tool->config_paths(), std::vector{file()});
}

// Connecting merges into an existing `vorn` object: `type` goes from anthropic to openai and
// `api_key` is overwritten, but `models` stays [1] and the siblings survive. The comparison is
// between parsed documents, so key order and spacing play no part.
TEST_F(Crush, TheVornProviderKeepsItsOtherMembers) {
  write_file(file(), R"({"providers": {"vorn": {"type": "anthropic", "api_key": "sk-real", "models": [1]},
                                      "local": {"type": "ollama"}}, "tui": {"compact": true}})");
  wire(*tool);
  EXPECT_EQ(document(), (nlohmann::json{{"providers",
                                         {{"local", {{"type", "ollama"}}},
                                          {"vorn",
                                           {{"api_key", "hpfg-wbkej"},
                                            {"base_url", "http://127.0.0.1:17878/t/crush/v1"},
                                            {"models", {1}},
                                            {"type", "openai"}}}}},
                                        {"tui", {{"compact", true}}}}));
}

TEST_F(Crush, WrongShapesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[1]", "crush config root must be an object"},
      {R"({"providers": []})", "crush `providers` must be an object"},
      {R"({"providers": {"vorn": 3}})", "crush `providers.vorn` must be an object"},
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

// A different string in `base_url` means Drifted, while a number there counts like no entry at all
// and gives Disconnected. Key and type may change without leaving Routed.
TEST_F(Crush, OnlyTheBaseUrlDecidesTheStatus) {
  struct Case {
    std::function<void(nlohmann::json&)> edit;
    ToolStatus expected;
  };
  const Case cases[] = {
      {[](auto& d) { d["providers"]["vorn"]["api_key"] = "sk-mine"; }, ToolStatus::Routed},
      {[](auto& d) { d["providers"]["vorn"]["type"] = "anthropic"; }, ToolStatus::Routed},
      {[](auto& d) { d["providers"]["vorn"]["base_url"] = "http://x/v1"; }, ToolStatus::Drifted},
      {[](auto& d) { d["providers"]["vorn"]["base_url"] = 17878; }, ToolStatus::Disconnected},
      {[](auto& d) { d["providers"].erase("vorn"); }, ToolStatus::Disconnected},
  };
  wire(*tool);
  for (const auto& c : cases) {
    auto edited = document();
    c.edit(edited);
    write_file(file(), edited.dump());
    EXPECT_EQ(status(*tool), c.expected) << edited.dump();
    // Disconnecting and connecting again gives the next case a fresh wiring, so no edit carries
    // over.
    unwire(*tool);
    wire(*tool);
  }
  // A file of only whitespace is a parse error here, not a status. The receipt comes from the last
  // wire() in the loop, and at() would throw without it.
  write_file(file(), "  \n");
  auto found = tool->status(&store.manifest.tools.at("crush"));
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind(), core::CoreError::Kind::ConfigParse);
}

}  // namespace
}  // namespace vorn::testkit
