/*
 * Runs the connector that keeps a provider, a model and the active model in a TOML file. Expected
 * files are put together from two shared blocks of lines, used by both the contract row and the
 * tests. Unlike a full rewrite, the edit must leave the user's comments, spacing and order as they
 * were, so whole files are compared. Status tests pass the receipt returned by connect back to the
 * connector after changing the file.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "core/hex.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/one_connector_fixture.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

// The [[providers]] header is left out so that the block can follow either a new header or one
// already in the file.
constexpr const char* kProviderLines =
    "name = \"vorn\"\n"
    "api_base = \"http://127.0.0.1:17878/t/mistral-vibe/v1\"\n"
    "api_style = \"openai\"\n"
    "backend = \"generic\"\n"
    "api_key_env_var = \"VORN_API_KEY\"\n";

// The provider value must equal the name in kProviderLines, as that is what ties the model to its
// provider.
constexpr const char* kModelLines =
    "name = \"vorn-auto\"\n"
    "provider = \"vorn\"\n"
    "alias = \"vorn-auto\"\n";

// active_model comes before the first header because in TOML a key after a header belongs to that
// table. The closing quote in the remove_managed search matters: name = "vorn" matches the
// provider but not the model, whose name goes on with -auto.
VORN_CONTRACT_ROW({
    .id = "mistral-vibe",
    .file = [](const ScratchHome& h) { return h.home() / ".vibe/config.toml"; },
    .golden_on_missing = std::string("active_model = \"vorn-auto\"\n\n[[providers]]\n") + kProviderLines +
                         "\n[[models]]\n" + kModelLines,
    .invalid_text = "[[providers]\nname = \"vorn\"\n",
    .unmanaged_text = "# vibe\n[[providers]]\nname = \"mistral\"\napi_base = \"https://api.mistral.ai/v1\"\n",
    .unmanaged_marker = "# vibe\n[[providers]]\nname = \"mistral\"\napi_base = \"https://api.mistral.ai/v1\"\n",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/mistral-vibe/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "name = \"vorn\"", "name = \"gone\""); },
    .canonical_text = "provider.vorn.api_base=http://127.0.0.1:17878/t/mistral-vibe/v1;model=vorn-auto;active=vorn-auto",
    .canonical_sha256 = "58619ac29a69b3b9e646c8a530ab66975e78c4ecd4e3da0e8e3c6a3b26497f89",
    .install_tool = [](const ScratchHome& h) { install_program(h, "vibe"); },
});

// The base class takes ownership of the connector and supplies the store. It is built before file,
// which needs scratch.
class MistralVibeTest : public OneConnectorTest {
 protected:
  MistralVibeTest() : OneConnectorTest(connectors::make_mistral_vibe_connector()) {}

  std::filesystem::path file = scratch.home() / ".vibe/config.toml";
};

// Covers a file with two providers of the managed name. The first is replaced whole, so its extra
// key disappears, while the second stays as it was. The new model goes after the user's own, and
// the comment behind active_model survives the change of value.
TEST_F(MistralVibeTest, ConnectReplacesOurEntriesWholeAndKeepsEverythingElse) {
  write_file(file,
             "active_model = \"mistral-medium\"   # mine\n"
             "\n"
             "# providers\n"
             "[[providers]]\n"
             "name = \"mistral\"\n"
             "api_base = \"https://api.mistral.ai/v1\"\n"
             "\n"
             "[[providers]]\n"
             "name = \"vorn\"\n"
             "api_base = \"http://old\"\n"
             "extra = \"dropped\"\n"
             "\n"
             "[[providers]]\n"
             "name = \"vorn\"\n"
             "api_base = \"http://second\"\n"
             "\n"
             "[[models]]\n"
             "name = \"mistral-medium\"\n"
             "provider = \"mistral\"\n"
             "alias = \"mistral-medium\"\n");
  const auto receipt = connect_ok();
  EXPECT_EQ(read_file(file), std::string("active_model = \"vorn-auto\"   # mine\n"
                                         "\n"
                                         "# providers\n"
                                         "[[providers]]\n"
                                         "name = \"mistral\"\n"
                                         "api_base = \"https://api.mistral.ai/v1\"\n"
                                         "\n"
                                         "[[providers]]\n") +
                                 kProviderLines +
                                 "\n"
                                 "[[providers]]\n"
                                 "name = \"vorn\"\n"
                                 "api_base = \"http://second\"\n"
                                 "\n"
                                 "[[models]]\n"
                                 "name = \"mistral-medium\"\n"
                                 "provider = \"mistral\"\n"
                                 "alias = \"mistral-medium\"\n"
                                 "\n"
                                 "[[models]]\n" +
                                 kModelLines);
  EXPECT_EQ(status_of(receipt), ToolStatus::Routed);
  // Only the first "vorn" provider is read back.
  replace_in_file(file, "http://second", "http://elsewhere");
  EXPECT_EQ(status_of(receipt), ToolStatus::Routed);

  // A repeated connect on another port rewrites the same entries in place.
  const std::string before_second = read_file(file);
  // connect_ok only returns the receipt, so it is put in the manifest by hand to have the first
  // connect on record when the second runs.
  store.manifest.tools["mistral-vibe"] = receipt;
  context.port = 17879;
  const auto again = connect_ok();
  std::string expected = before_second;
  // The port occurs once in the file, so swapping its five digits gives the whole expected text.
  // Any added entry or moved line would fail the comparison.
  expected.replace(expected.find("17878"), 5, "17879");
  EXPECT_EQ(read_file(file), expected);
  // The managed hash is taken over this canonical text, port included, so the move from 17878 to
  // 17879 changes it.
  EXPECT_EQ(again.managed_hash,
            core::sha256_hex("provider.vorn.api_base=http://127.0.0.1:17879/t/mistral-vibe/v1;model=vorn-auto;active=vorn-auto"));
  EXPECT_EQ(status_of(again), ToolStatus::Routed);
}

TEST_F(MistralVibeTest, ConnectRefusesArraysThatAreNotArraysOfTables) {
  // Inline arrays are refused as well, even an empty one, because TOML does not allow
  // [[providers]] or [[models]] to extend an array written as a value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[providers]\nname = \"vorn\"\n", "`providers` must be an array of tables ([[providers]])"},
      {"providers = [{ name = \"vorn\" }]\n", "`providers` must be an array of tables ([[providers]])"},
      {"models = []\n", "`models` must be an array of tables ([[models]])"},
      {"models = \"vorn-auto\"\n", "`models` must be an array of tables ([[models]])"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    write_file(file, text);
    const auto error = connect_error();
    EXPECT_EQ(error.kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(error.text(), message);
    EXPECT_EQ(read_file(file), text);
  }
  // Such a file reads as not wired.
  write_file(file, "[providers]\nname = \"vorn\"\napi_base = \"http://127.0.0.1:17878/t/mistral-vibe/v1\"\n");
  // No connect succeeded in this test, so the receipt is built by hand. The base address in the
  // file is the right one, but it sits in a plain table and therefore does not count.
  const connectors::InstallReceipt receipt{"mistral-vibe", "h", file, backups, "b", core::utc_now()};
  EXPECT_EQ(status_of(receipt), ToolStatus::Disconnected);
}

TEST_F(MistralVibeTest, StatusReadsOnlyTheProviderBase) {
  // A different address is Drifted, but an api_base that is no string is Disconnected, as if the
  // provider were absent. The active model and the model entry are not looked at, so changing or
  // deleting them leaves Routed.
  const std::vector<StatusCase> cases = {
      {"active_model changed", [](const auto& f) { replace_in_file(f, "active_model = \"vorn-auto\"", "active_model = \"x\""); },
       ToolStatus::Routed},
      {"the model entry deleted",
       [](const auto& f) { replace_in_file(f, std::string("\n[[models]]\n") + kModelLines, ""); }, ToolStatus::Routed},
      {"api_base changed", [](const auto& f) { replace_in_file(f, "17878", "1"); }, ToolStatus::Drifted},
      {"api_base retyped", [](const auto& f) { replace_in_file(f, "\"http://127.0.0.1:17878/t/mistral-vibe/v1\"", "1"); },
       ToolStatus::Disconnected},
      {"only white space", [](const auto& f) { write_file(f, " \n\n"); }, ToolStatus::Disconnected},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a missing file, otherwise the edit of the case before would still be
    // in it.
    std::filesystem::remove(file);
    const auto receipt = connect_ok();
    c.edit(file);
    EXPECT_EQ(status_of(receipt), c.expected);
  }
}

// Neither the program nor the config file exists here. Detect still reports the path where the
// file would go.
TEST_F(MistralVibeTest, TheVibeFolderAloneIsEnoughForDetect) {
  std::filesystem::create_directories(file.parent_path());
  auto found = connector->detect();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, "mistral-vibe");
  EXPECT_EQ((*found)->config_path, file);
}

}  // namespace
}  // namespace vorn::testkit
