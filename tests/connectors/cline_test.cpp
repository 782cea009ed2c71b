/*
 * Enters the Cline connector in the shared contract suite and adds the cases that are particular
 * to it. The row registers itself during static initialization, for the parameterized suite to
 * run, while the tests here build the connector directly and work on a VS Code settings file in a
 * scratch home. Their usual path is to wire the tool, change the file as a user might, and ask for
 * the status again.
 */
#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {


// The canonical text holds provider, address and model but not the API key, so the key has no part
// in the receipt's hash. The unmanaged key `roo-cline.apiProvider` contains the managed name
// `cline.apiProvider` and must still be left to the user.
VORN_CONTRACT_ROW({
    .id = "cline",
    .file = vscode_settings,
    .golden_on_missing = "{\n"
                         "  \"cline.apiProvider\": \"openai\",\n"
                         "  \"cline.openAiApiKey\": \"hpfg-wbkej\",\n"
                         "  \"cline.openAiBaseUrl\": \"http://127.0.0.1:17878/t/cline/v1\",\n"
                         "  \"cline.openAiModelId\": \"vorn-auto\"\n"
                         "}\n",
    .invalid_text = "{\n  // theme\n  \"workbench.colorTheme\": \"Dark\"\n}\n",
    .unmanaged_text = "{\"editor.fontSize\": 14, \"roo-cline.apiProvider\": \"x\"}",
    .unmanaged_marker = "\"roo-cline.apiProvider\": \"x\"",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/cline/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"cline.openAiBaseUrl\"", "\"cline.other\""); },
    .canonical_text = "cline.apiProvider=openai;cline.openAiBaseUrl=http://127.0.0.1:17878/t/cline/v1;"
                      "cline.openAiModelId=vorn-auto",
    .canonical_sha256 = "5b6df7d37cf30a1ce369b3148006f2490d97ee1e5df58e4a612edc3f0229499e",
    .install_tool = [](const ScratchHome& h) { write_file(vscode_settings(h), "{}"); },
});

class Cline : public Wiring {
 protected:
  std::unique_ptr<connectors::Connector> cline = connectors::make_cline_connector();
};

TEST_F(Cline, OnlyTheBaseUrlDecidesTheStatus) {
  struct Case {
    const char* from;
    const char* to;
    connectors::ToolStatus expected;
  };
  // The `/v2` address keeps host and port yet counts as drift, so matching the port is not enough.
  // The last row swaps the quoted URL for the bare number 17878, which is valid JSON of the wrong
  // type and gives Disconnected, not Drifted.
  const Case cases[] = {
      {"\"cline.openAiModelId\": \"vorn-auto\"", "\"cline.openAiModelId\": \"gpt\"", connectors::ToolStatus::Routed},
      {"\"cline.apiProvider\": \"openai\"", "\"cline.apiProvider\": \"anthropic\"", connectors::ToolStatus::Routed},
      {"\"hpfg-wbkej\"", "\"sk-other\"", connectors::ToolStatus::Routed},
      {"\"http://127.0.0.1:17878/t/cline/v1\"", "\"http://127.0.0.1:17878/v2\"", connectors::ToolStatus::Drifted},
      {"\"http://127.0.0.1:17878/t/cline/v1\"", "17878", connectors::ToolStatus::Disconnected},
  };
  for (const auto& c : cases) {
    // Dropping the file and the receipts makes every row start from a first connect, without the
    // edit of the row before.
    std::filesystem::remove(vscode_settings(scratch));
    store.manifest.tools.clear();
    wire(*cline);
    replace_in_file(vscode_settings(scratch), c.from, c.to);
    EXPECT_EQ(status(*cline), c.expected) << c.to;
  }
}

TEST_F(Cline, DetectNeedsTheSettingsFileNotAProgram) {
  install_program(scratch, "cline");
  install_program(scratch, "code");
  EXPECT_FALSE(cline->detect().value().has_value());
  // An empty file is enough, so detect goes by presence and needs no valid JSON.
  write_file(vscode_settings(scratch), "");
  EXPECT_TRUE(cline->detect().value().has_value());
}

// Connect fills a blank file as if it were missing, but status with a receipt reports it as an
// error that carries the path, not as Disconnected.
TEST_F(Cline, AnEmptyFileAfterWiringIsAParseError) {
  const auto receipt = wire(*cline);
  write_file(vscode_settings(scratch), "");
  auto found = cline->status(&receipt);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind(), core::CoreError::Kind::ConfigParse);
  EXPECT_EQ(found.error().path(), vscode_settings(scratch));
}

TEST_F(Cline, ARootThatIsNotAnObjectIsRefused) {
  // `[]` is valid JSON, so the refusal comes from the type of the root and not from the parser.
  write_file(vscode_settings(scratch), "[]");
  auto refused = cline->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "settings.json root must be an object");
  EXPECT_EQ(read_file(vscode_settings(scratch)), "[]");
}

}  // namespace
}  // namespace vorn::testkit
