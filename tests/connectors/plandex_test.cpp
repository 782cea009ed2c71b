/*
 * Checks the connector that adds a provider and a model to Plandex's custom-models.json, which
 * lies in a folder per account. Part of the tests settle which account folder is used, and that
 * connect refuses to choose among several. Others cover how the two lists are rewritten and how
 * status is judged. Status rebuilds a text from the file's values and compares its hash with the
 * one in the receipt, so a test can hand it a receipt with a hash of its own making.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connectors/factories.hpp"
#include "core/hex.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

std::filesystem::path plandex_accounts(const ScratchHome& h) { return h.home() / ".plandex-home-v2/accounts"; }
// The file used when there is no account folder yet, and the one most tests here work on.
std::filesystem::path default_models(const ScratchHome& h) {
  return plandex_accounts(h) / "default/custom-models.json";
}

// After the provider name, URL, model id and "custom", the canonical text lists maxTokens,
// maxOutputTokens, reservedOutputTokens and defaultMaxConvoTokens, then the format and the serving
// provider's two names. Editing maxTokens to 100000 therefore changes the hash, while renaming
// modelId leaves no model to hash. The invalid text fails on its comment, which strict JSON does
// not allow.
VORN_CONTRACT_ROW({
    .id = "plandex",
    .file = default_models,
    .golden_on_missing = R"json({
  "models": [
    {
      "defaultMaxConvoTokens": 150000,
      "maxOutputTokens": 32000,
      "maxTokens": 200000,
      "modelId": "vorn-auto",
      "preferredOutputFormat": "xml",
      "providers": [
        {
          "customProvider": "vorn",
          "modelName": "vorn-auto",
          "provider": "custom"
        }
      ],
      "publisher": "custom",
      "reservedOutputTokens": 16000
    }
  ],
  "providers": [
    {
      "apiKeyEnvVar": "VORN_API_KEY",
      "baseUrl": "http://127.0.0.1:17878/t/plandex/v1",
      "name": "vorn"
    }
  ]
}
)json",
    // This tool reports unreadable files as Other, without the path.
    .invalid_text = "{\"models\": [] // mine\n}",
    .invalid_kind = core::CoreError::Kind::Other,
    .unmanaged_text = R"({"providers": [{"name": "openrouter-2", "baseUrl": "u"}], "schemaVersion": 1})",
    .unmanaged_marker = "\"name\": \"openrouter-2\"",
    .edit_managed = [](const auto& f) { replace_in_file(f, "\"maxTokens\": 200000", "\"maxTokens\": 100000"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"modelId\": \"vorn-auto\"", "\"modelId\": \"x\""); },
    .canonical_text = "vorn|http://127.0.0.1:17878/t/plandex/v1|vorn-auto|custom|200000|32000|16000|150000|xml|vorn|vorn-auto",
    .canonical_sha256 = "7014603f5430653ee5bb44178705cecff325e0c3008001be7edd31f68f68f957",
    .install_tool = [](const ScratchHome& h) { install_program(h, "plandex"); },
});

class Plandex : public Wiring {
 protected:
  std::filesystem::path accounts() const { return plandex_accounts(scratch); }
  // Takes the path as a parameter because the account folder, and with it the file, can differ
  // between tests.
  nlohmann::json document(const std::filesystem::path& file) const {
    return nlohmann::json::parse(read_file(file));
  }

  std::unique_ptr<connectors::Connector> tool = connectors::make_plandex_connector();
};

TEST_F(Plandex, TheOneAccountFolderIsChosenAndLinksAndFilesAreNotAccounts) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& accounts)> make;
    std::filesystem::path expected;  // relative to the accounts folder
  };
  const auto elsewhere = scratch.home() / "elsewhere";
  // A real subfolder counts as an account. Plain files and links do not, so "notes.txt" and
  // "linked" still give "default", and "u-123" beside a link is the single account.
  const Case cases[] = {
      {"no accounts folder", [](const auto&) {}, "default"},
      {"only files and links",
       [&](const auto& a) {
         write_file(a / "notes.txt", "x");
         std::filesystem::create_directory_symlink(elsewhere, a / "linked");
       },
       "default"},
      {"one account beside a link",
       [&](const auto& a) {
         std::filesystem::create_directories(a / "u-123");
         std::filesystem::create_directory_symlink(elsewhere, a / "linked");
       },
       "u-123"},
  };
  // The link's target must exist, or the link would dangle and not look like a folder even to a
  // check that follows links.
  std::filesystem::create_directories(elsewhere);
  for (const auto& c : cases) {
    // Removes the links but not what they point to, since remove_all does not follow symlinks.
    std::filesystem::remove_all(scratch.home() / ".plandex-home-v2");
    // The receipt of the previous case names a file that has just been deleted, so it is dropped
    // with it.
    store.manifest.tools.clear();
    c.make(accounts());
    const auto expected = accounts() / c.expected / "custom-models.json";
    EXPECT_EQ(tool->config_paths(), std::vector{expected}) << c.name;
    EXPECT_EQ(wire(*tool).config_path, expected) << c.name;
    EXPECT_TRUE(std::filesystem::is_regular_file(expected)) << c.name;
  }
  // Shows that no case wrote through a link into the folder outside.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(Plandex, AnAccountsFileLeavesNoFolderToWriteIn) {
  // With a plain file where the accounts folder belongs, the path can still be named but no folder
  // can be made below it, so connect ends in an Io error.
  write_file(accounts(), "x");
  EXPECT_EQ(tool->config_paths(), std::vector{accounts() / "default/custom-models.json"});
  auto refused = tool->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Io);
  EXPECT_EQ(read_file(accounts()), "x");
}

TEST_F(Plandex, SeveralAccountsAreRefusedButTheToolIsStillFound) {
  write_file(default_models(scratch), R"({"providers": [], "models": []})");
  const auto receipt = wire(*tool);
  // Together with "default" this makes two account folders, the 2 in the message below.
  std::filesystem::create_directories(accounts() / "u-2");

  auto refused = tool->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Other);
  EXPECT_EQ(refused.error().text(), "plandex has 2 accounts under " + accounts().string() +
                                        "; cannot pick one automatically. Connect Plandex manually or sign out of "
                                        "extra accounts.");
  // With two candidates no single file can be named, so the list is empty, while detect still
  // finds the tool and reports the accounts folder itself.
  EXPECT_TRUE(tool->config_paths().empty());
  EXPECT_FALSE(std::filesystem::exists(accounts() / "u-2/custom-models.json"));

  auto found = tool->detect();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->config_path, accounts());
  // Status reads the receipt's file, without choosing an account.
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  EXPECT_EQ(receipt.config_path, default_models(scratch));
}

TEST_F(Plandex, TheHomeVariableNamesTheHomeUnlessEmpty) {
  const auto home = scratch.home() / "ph";
  {
    // The variable stands for the whole .plandex-home-v2 folder, so accounts follows directly
    // below it.
    ScopedEnv variable("PLANDEX_HOME", home.string());
    EXPECT_EQ(status(*tool), ToolStatus::Orphaned);
    // The folder's existence alone moves the status from Orphaned to Unconfigured, with no program
    // installed.
    std::filesystem::create_directories(home);
    EXPECT_EQ(status(*tool), ToolStatus::Unconfigured);
    EXPECT_EQ(wire(*tool).config_path, home / "accounts/default/custom-models.json");
  }
  // An empty value counts as unset and gives the default home again.
  ScopedEnv empty("PLANDEX_HOME", "");
  EXPECT_EQ(tool->config_paths(), std::vector{default_models(scratch)});
}

TEST_F(Plandex, EitherProgramNameFindsTheTool) {
  // Without a program or a folder the tool is not found, so the change after installing pdx is due
  // to that name alone.
  EXPECT_EQ(status(*tool), ToolStatus::Orphaned);
  install_program(scratch, "pdx");
  EXPECT_EQ(status(*tool), ToolStatus::Unconfigured);
}

TEST_F(Plandex, OurEntriesEndTheListsAndEverythingElseKeepsItsOrder) {
  const auto file = default_models(scratch);
  // Both vorn providers are dropped and one new entry is added at the end, leaving a, 7, the entry
  // named 1, the empty object and vorn. Entries that are no object, or have no string name, are
  // kept as they are.
  write_file(file, R"({
    "providers": [{"name": "vorn", "baseUrl": "old"}, {"name": "a"}, 7, {"name": "vorn"}, {"name": 1}, {}],
    "models": [{"modelId": "vorn-auto"}, {"modelId": "m"}, {"modelId": "vorn-auto", "x": 1}],
    "extra": {"k": "v"}})");
  wire(*tool);
  // A second connect must replace the entry the first one added, not add another.
  wire(*tool);  // again, with the receipt in place
  const auto doc = document(file);
  EXPECT_EQ(doc["providers"], nlohmann::json::parse(R"([{"name": "a"}, 7, {"name": 1}, {},
      {"apiKeyEnvVar": "VORN_API_KEY", "baseUrl": "http://127.0.0.1:17878/t/plandex/v1", "name": "vorn"}])"));
  // Three models less the two with id vorn-auto, plus the new one, make two.
  ASSERT_EQ(doc["models"].size(), 2u);
  EXPECT_EQ(doc["models"][0], (nlohmann::json{{"modelId", "m"}}));
  EXPECT_EQ(doc["models"][1]["modelId"], "vorn-auto");
  EXPECT_EQ(doc["extra"], (nlohmann::json{{"k", "v"}}));
}

TEST_F(Plandex, ListsOfTheWrongTypeAreReplaced) {
  const auto file = default_models(scratch);
  // Neither value is an array. The object is not taken for a provider entry despite its matching
  // name: both members become new lists with one entry each.
  write_file(file, R"({"providers": {"name": "vorn"}, "models": null})");
  wire(*tool);
  const auto doc = document(file);
  ASSERT_EQ(doc["providers"].size(), 1u);
  EXPECT_EQ(doc["providers"][0]["baseUrl"], "http://127.0.0.1:17878/t/plandex/v1");
  ASSERT_EQ(doc["models"].size(), 1u);
  EXPECT_EQ(doc["models"][0]["modelId"], "vorn-auto");
}

TEST_F(Plandex, UnreadableDocumentsAreRefusedWithTheirOwnTexts) {
  const auto file = default_models(scratch);
  // Wired first so that there is a receipt to pass to status once the file is unreadable.
  const auto receipt = wire(*tool);
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"{\"models\": [] // mine\n}", "plandex custom-models.json parse failed: "},
      {"[]", "plandex custom-models.json root is not an object"},
  };
  for (const auto& c : cases) {
    write_file(file, c.text);
    auto refused = tool->connect(ctx(), store);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Other);
    // Compares only the beginning, because the parser's own wording follows the first message.
    EXPECT_TRUE(refused.error().text().starts_with(c.message)) << refused.error().text();
    EXPECT_EQ(read_file(file), c.text);
    auto found = tool->status(&receipt);
    ASSERT_FALSE(found);
    // Connect and status must report the same text for the same broken file.
    EXPECT_EQ(found.error().text(), refused.error().text());
  }
}

TEST_F(Plandex, StatusFollowsTheProviderUrlTheLimitsAndTheServingProvider) {
  struct Case {
    std::function<void(nlohmann::json&)> edit;
    ToolStatus expected;
  };
  // The reference return type matters: a deduced type would return a copy, and the edits would be
  // lost.
  const auto model = [](nlohmann::json& d) -> nlohmann::json& { return d["models"][0]; };
  // The file's publisher and the serving entry's provider can change and stay Routed, so the
  // "custom" in the hashed text follows neither. Values that are hashed give Drifted when they
  // change, and so does an emptied provider list inside the model. Losing the top-level provider
  // or the model itself gives Disconnected. The limit 32000.0 drifts although it equals 32000,
  // because a floating-point number is not counted as an integer.
  const Case cases[] = {
      {[&](auto& d) { d["providers"][0]["apiKeyEnvVar"] = "OTHER"; }, ToolStatus::Routed},
      {[&](auto& d) { model(d)["publisher"] = "me"; }, ToolStatus::Routed},
      {[&](auto& d) { model(d)["providers"][0]["provider"] = "openai"; }, ToolStatus::Routed},
      {[&](auto& d) { d["providers"][0]["baseUrl"] = "http://x/v1"; }, ToolStatus::Drifted},
      {[&](auto& d) { model(d)["maxTokens"] = 1; }, ToolStatus::Drifted},
      {[&](auto& d) { model(d)["reservedOutputTokens"] = 1; }, ToolStatus::Drifted},
      {[&](auto& d) { model(d)["defaultMaxConvoTokens"] = 1; }, ToolStatus::Drifted},
      {[&](auto& d) { model(d)["maxOutputTokens"] = 32000.0; }, ToolStatus::Drifted},
      {[&](auto& d) { model(d)["preferredOutputFormat"] = "tool-call-json"; }, ToolStatus::Drifted},
      {[&](auto& d) { model(d)["providers"][0]["customProvider"] = "x"; }, ToolStatus::Drifted},
      {[&](auto& d) { model(d)["providers"][0]["modelName"] = "x"; }, ToolStatus::Drifted},
      {[&](auto& d) { model(d)["providers"] = nlohmann::json::array(); }, ToolStatus::Drifted},
      {[](auto& d) { d["providers"] = nlohmann::json::array(); }, ToolStatus::Disconnected},
      {[](auto& d) { d["providers"] = "x"; }, ToolStatus::Disconnected},
      {[](auto& d) { d.erase("models"); }, ToolStatus::Disconnected},
      {[&](auto& d) { model(d)["modelId"] = "other"; }, ToolStatus::Disconnected},
      {[](auto& d) { d = nlohmann::json::object(); }, ToolStatus::Disconnected},
  };
  const auto file = default_models(scratch);
  wire(*tool);
  for (const auto& c : cases) {
    auto edited = document(file);
    c.edit(edited);
    write_file(file, edited.dump());
    EXPECT_EQ(status(*tool), c.expected) << edited.dump();
    // Cases leave entries missing or changed, so the file is unwired and wired again to give the
    // next edit its expected starting point.
    unwire(*tool);
    wire(*tool);
  }
  // A file of whitespace alone reads as not wired, not as a parse error.
  write_file(file, " ");
  EXPECT_EQ(status(*tool), ToolStatus::Disconnected);
}

// Limits that are not 64-bit signed integers all count as -1.
TEST_F(Plandex, LimitsThatAreNotSignedIntegersCountAsMinusOne) {
  const auto file = default_models(scratch);
  const auto receipt = wire(*tool);
  struct Case {
    const char* value;
    const char* counted_as;
  };
  // The largest signed 64-bit value, 9223372036854775807, is kept, and one more already counts as
  // -1. Negative numbers and zero pass through unchanged, and the quoted "32000" is a string, not
  // a number.
  const Case cases[] = {
      {"32000.0", "-1"},
      {"3.2e4", "-1"},
      {"\"32000\"", "-1"},
      {"null", "-1"},
      {"18446744073709551615", "-1"},
      {"9223372036854775808", "-1"},
      {"9223372036854775807", "9223372036854775807"},
      {"-5", "-5"},
      {"0", "0"},
  };
  for (const auto& c : cases) {
    std::string text = read_file(file);
    // Must match the written text exactly, including the space after the colon. The ASSERT below
    // stops the test if that format changes.
    const std::string written = "\"maxOutputTokens\": 32000";
    const auto at = text.find(written);
    ASSERT_NE(at, std::string::npos);
    // Splices the value in as raw text, so that forms such as 3.2e4 reach the connector exactly as
    // spelled.
    write_file(file, text.substr(0, at) + "\"maxOutputTokens\": " + c.value + text.substr(at + written.size()));
    manifest::InstallReceipt expected = receipt;
    // The receipt gets the hash that belongs to the expected count, so Routed proves how the value
    // was read. For 32000.0 the hashed text has "|200000|-1|16000|" where 32000 stood.
    expected.managed_hash = core::sha256_hex(std::string("vorn|http://127.0.0.1:17878/t/plandex/v1|vorn-auto|custom|200000|") +
                                             c.counted_as + "|16000|150000|xml|vorn|vorn-auto");
    auto found = tool->status(&expected);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(*found, ToolStatus::Routed) << c.value;
    // Puts the original text back, so the next search finds the limit of 32000 again.
    write_file(file, text);
  }
  // A missing limit counts as -1 too.
  auto doc = document(file);
  doc["models"][0].erase("maxOutputTokens");
  // The compact dump changes the layout of the whole file, which does not matter because the hash
  // is taken over values, not over the file's bytes.
  write_file(file, doc.dump());
  manifest::InstallReceipt expected = receipt;
  expected.managed_hash =
      core::sha256_hex("vorn|http://127.0.0.1:17878/t/plandex/v1|vorn-auto|custom|200000|-1|16000|150000|xml|vorn|vorn-auto");
  EXPECT_EQ(tool->status(&expected).value(), ToolStatus::Routed);
}

}  // namespace
}  // namespace vorn::testkit
