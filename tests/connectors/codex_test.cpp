/*
 * Tests the Codex connector, which spreads its values over two files: the defaults and provider
 * entry in config.toml, which is edited in place, and a profile file that is written whole. The
 * constants give the expected text of each part and are joined for the contract row and the exact
 * comparisons below. The tests connect, change one or both files, and then check status, bytes or
 * errors. Receipts enter the fake store only where a test puts them there, and that decides
 * whether the next connect counts as a first one.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/one_connector_fixture.hpp"

namespace vorn::testkit {
namespace {

using connectors::InstallReceipt;
using connectors::ToolStatus;

// No key variable: the daemon sends the user's key, so a plain `codex`
// needs nothing exported.
constexpr const char* kProvider =
    "[model_providers.vorn]\n"
    "name = \"Vorn\"\n"
    "base_url = \"http://127.0.0.1:17878/t/codex/v1\"\n"
    "wire_api = \"responses\"\n";

// Codex's defaults, which its plain command uses.
constexpr const char* kDefaults =
    "model = \"vorn-auto\"\n"
    "model_provider = \"vorn\"\n";

// The profile's values without the file's leading comments. They enter the canonical text, so a
// change here must go together with the contract row's SHA-256.
constexpr const char* kProfileBody =
    "model = \"vorn-auto\"\n"
    "model_provider = \"vorn\"\n"
    "model_context_window = 200000\n";

// The profile file byte for byte, comments included, since the tests compare the whole text.
constexpr const char* kProfileFile =
    "# Vorn's model for Codex. config.toml names the same provider and model as its\n"
    "# defaults, so a plain `codex` routes through Vorn Router.\n"
    "# Written by Vorn Router; disconnecting Codex in Vorn puts your files back.\n"
    "\n"
    "model = \"vorn-auto\"\n"
    "model_provider = \"vorn\"\n"
    "model_context_window = 200000\n";

// The defaults come before the provider entry because TOML would read bare keys after a
// `[model_providers.vorn]` header as part of that table. The canonical text joins provider,
// profile and defaults in that order, so the receipt's hash covers the values of both files.
// Renaming the table header in `remove_managed` leaves the keys in place but no entry named
// `vorn`, which is Disconnected and not mere drift.
VORN_CONTRACT_ROW({
    .id = "codex",
    .file = [](const ScratchHome& h) { return h.home() / ".codex/config.toml"; },
    .golden_on_missing = std::string(kDefaults) + "\n" + kProvider,
    .invalid_text = "[model_providers.vorn\nname = \"Vorn\"\n",
    .unmanaged_text = "# mine\napproval_policy = \"never\"\n\n[model_providers.ollama]\nname = \"Ollama\"\n",
    .unmanaged_marker = "[model_providers.ollama]\nname = \"Ollama\"\n\n[model_providers.vorn]",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/codex/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "[model_providers.vorn]", "[model_providers.gone]"); },
    .canonical_text = std::string(kProvider) + kProfileBody + kDefaults,
    .canonical_sha256 = "b2d140a90d0d856353617b6511dad09f17f317699b83f6a03c39f5b9dcdce037",
    .install_tool = [](const ScratchHome& h) { install_program(h, "codex"); },
});

class CodexTest : public OneConnectorTest {
 protected:
  CodexTest() : OneConnectorTest(connectors::make_codex_connector()) {}

  // Both paths are built from the inherited `scratch`, which is ready by the time these
  // initializers run.
  std::filesystem::path settings = scratch.home() / ".codex/config.toml";
  std::filesystem::path profile = scratch.home() / ".codex/vorn.config.toml";
};

TEST_F(CodexTest, ConnectWritesTheProfileFileWholeAndDisconnectPutsBothFilesBack) {
  // No folder at all: both files are new, and go again on disconnect.
  auto receipt = connect_ok();
  EXPECT_EQ(read_file(settings), std::string(kDefaults) + "\n" + kProvider);
  EXPECT_EQ(read_file(profile), kProfileFile);
  // The order matters to this comparison: config.toml first, then the profile file.
  EXPECT_EQ(connector->config_paths(), (std::vector<std::filesystem::path>{settings, profile}));
  ASSERT_TRUE(connector->disconnect(receipt, store));
  EXPECT_FALSE(std::filesystem::exists(settings));
  EXPECT_FALSE(std::filesystem::exists(profile));
  store.manifest.tools.erase("codex");  // as the daemon's disconnect does

  // A profile file the user had is rewritten whole, and comes back on disconnect.
  write_file(profile, "model = \"mine\"\n");
  receipt = connect_ok();
  // This edit stands for a change made while Codex is connected. With the receipt stored, the next
  // connect is a reconnect and takes no new snapshot, so the text to come back on disconnect is
  // still `mine` and not `edited`.
  write_file(profile, "model = \"edited\"\n");
  store.manifest.tools["codex"] = receipt;
  receipt = connect_ok();
  EXPECT_EQ(read_file(profile), kProfileFile);
  ASSERT_TRUE(connector->disconnect(receipt, store));
  EXPECT_EQ(read_file(profile), "model = \"mine\"\n");
}

// Connect has to change two files, and a failure on the second must not leave the first one half
// wired. Both starting points count: an existing config.toml keeps its bytes, and a missing one
// must not be left behind.
TEST_F(CodexTest, AFailedProfileWriteLeavesConfigTomlAsItWas) {
  // An earlier receipt: no snapshots are taken, so the failure is the write's.
  store.manifest.tools["codex"] = {"codex", "h", settings, backups / "codex", "b", core::utc_now()};
  for (const bool had_settings : {false, true}) {
    SCOPED_TRACE(had_settings ? "existing config.toml" : "no config.toml");
    // Clears the blocking folder and config.toml of the round before, so the case without settings
    // really has none.
    std::filesystem::remove_all(scratch.home() / ".codex");
    if (had_settings) write_file(settings, "model = \"o3\"\n");
    // A folder where the profile file belongs cannot be replaced by a file.
    write_file(profile / "blocker", "x");

    const auto error = connect_error();
    EXPECT_EQ(error.kind(), core::CoreError::Kind::Io) << error.message();
    if (had_settings) {
      EXPECT_EQ(read_file(settings), "model = \"o3\"\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(settings));
    }
  }
  // Confirms the premise of the test: the stored receipt kept connect from taking snapshots, so
  // the Io error did not come from there.
  EXPECT_EQ(store.snapshots, 0);
}

TEST_F(CodexTest, DisconnectDeletesAProfileFileThatWasNeverSnapshotted) {
  write_file(settings, "model = \"o3\"\n");
  // Only config.toml gets a snapshot, so the store has nothing to put back for the profile file.
  // Disconnect takes that as a file the user did not have and deletes it.
  ASSERT_TRUE(store.snapshot("codex", settings));
  write_file(profile, kProfileFile);
  // Built by hand, without a connect before it: disconnect works from the snapshots and does not
  // need the hash to match the files.
  const InstallReceipt receipt{"codex", "h", settings, backups / "codex", "b", core::utc_now()};
  ASSERT_TRUE(connector->disconnect(receipt, store));
  EXPECT_EQ(read_file(settings), "model = \"o3\"\n");
  EXPECT_FALSE(std::filesystem::exists(profile));
  // Already gone is no failure either.
  ASSERT_TRUE(connector->disconnect(receipt, store));
}

// A whole config.toml before and after connect; the name appears in the trace when a case fails.
struct EditCase {
  const char* name;
  std::string before;
  std::string after;
};

TEST_F(CodexTest, ConnectChangesOnlyTheProviderEntryAndTheOldProfile) {
  // The first case shows how fine the edit is. `model` changes in place and keeps its trailing
  // comment, `model_provider` is added below it, `base_url` gets the new address but keeps its
  // comment, `env_key` goes, `query_params` stays, and the missing `wire_api` is added at the end
  // of the table. The later cases concern the `[profiles.vorn]` table: it is removed, and its
  // parent goes too once nothing else is left in it.
  const std::vector<EditCase> cases = {
      {"other providers, comments and keys stay; an empty parent header goes; extra provider keys stay; the "
       "defaults are Vorn's, the user's key variable for it goes",
       "# Codex settings\n"
       "model = \"o3\"   # default\n"
       "\n"
       "[model_providers]\n"
       "\n"
       "[model_providers.ollama]\n"
       "name = \"Ollama\"\n"
       "\n"
       "# ours\n"
       "[model_providers.vorn]\n"
       "name = 'Old'\n"
       "base_url = \"http://127.0.0.1:1/v1\"  # old port\n"
       "env_key = \"VORN_API_KEY\"\n"
       "query_params = { a = \"b\" }\n",
       "# Codex settings\n"
       "model = \"vorn-auto\"   # default\n"
       "model_provider = \"vorn\"\n"
       "\n"
       "[model_providers.ollama]\n"
       "name = \"Ollama\"\n"
       "\n"
       "# ours\n"
       "[model_providers.vorn]\n"
       "name = \"Vorn\"\n"
       "base_url = \"http://127.0.0.1:17878/t/codex/v1\"  # old port\n"
       "query_params = { a = \"b\" }\n"
       "wire_api = \"responses\"\n"},

      {"the vorn profile goes, other profiles stay",
       "[profiles.vorn]\nmodel = \"x\"\n\n[profiles.fast]\nmodel = \"o4-mini\"\n",
       std::string(kDefaults) + "\n[profiles.fast]\nmodel = \"o4-mini\"\n\n" + kProvider},

      {"profiles goes with its only profile", "[profiles.vorn]\nmodel = \"x\"\n",
       std::string(kDefaults) + "\n" + kProvider},

      {"profiles goes with its only profile also when it had a header",
       "[profiles]\n\n[profiles.vorn]\nmodel = \"x\"\n", std::string(kDefaults) + "\n" + kProvider},

      {"profiles with keys of its own stays", "[profiles]\nkeep = 1\n\n[profiles.vorn]\nmodel = \"x\"\n",
       std::string(kDefaults) + "\n[profiles]\nkeep = 1\n\n" + kProvider},

      {"a profiles value that is not a table is left alone", "profiles = 1\n",
       std::string("profiles = 1\n") + kDefaults + "\n" + kProvider},

      {"CRLF line breaks are kept, new lines take them",
       "a = 1\r\n",
       "a = 1\r\nmodel = \"vorn-auto\"\r\nmodel_provider = \"vorn\"\r\n\r\n[model_providers.vorn]\r\nname = \"Vorn\"\r\n"
       "base_url = \"http://127.0.0.1:17878/t/codex/v1\"\r\nwire_api = \"responses\"\r\n"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the whole settings file, so no case sees the result of the one before. The profile
    // file does stay between cases, which is harmless as connect rewrites it whole.
    write_file(settings, c.before);
    const auto receipt = connect_ok();
    EXPECT_EQ(read_file(settings), c.after);
    // Extra provider keys and an unrelated `profiles = 1` must not disturb the status of the file
    // that connect has just written.
    EXPECT_EQ(status_of(receipt), ToolStatus::Routed);
  }
}

// Connect adds its entry under a `[model_providers.vorn]` header and refuses any other shape found
// at that place: a number, a string, an inline table or an array of tables. An inline table is
// refused even when it already names `vorn`.
TEST_F(CodexTest, ConnectRefusesProviderItemsThatAreNotTables) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"model_providers = 1\n", "`model_providers` exists in config.toml but is not a table"},
      {"model_providers = { vorn = { name = \"Vorn\" } }\n",
       "`model_providers` exists in config.toml but is not a table"},
      {"[[model_providers]]\nname = \"x\"\n", "`model_providers` exists in config.toml but is not a table"},
      {"[model_providers]\nvorn = { name = \"Vorn\" }\n",
       "`model_providers.vorn` exists in config.toml but is not a table"},
      {"[model_providers]\nvorn = \"x\"\n", "`model_providers.vorn` exists in config.toml but is not a table"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    write_file(settings, text);
    const auto error = connect_error();
    EXPECT_EQ(error.kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(error.text(), message);
    // A refusal must leave no trace: config.toml keeps its bytes and the profile file is not
    // created.
    EXPECT_EQ(read_file(settings), text);
    EXPECT_FALSE(std::filesystem::exists(profile));
  }
}

// The edit is given both paths, so a row can change either file after connect.
struct TwoFileStatusCase {
  const char* name;
  std::function<void(const std::filesystem::path& settings, const std::filesystem::path& profile)> edit;
  ToolStatus expected;
};

TEST_F(CodexTest, StatusComparesTheValuesOfBothFiles) {
  // The rows draw the line between two results. A provider key or default that is changed, retyped
  // or missing is Drifted, and so is another model in the profile. Disconnected is for a missing
  // provider entry, a profile file that is gone or lacks a usable value, and a `[profiles.vorn]`
  // table back in config.toml. So `200000` turned into the string `"200000"` in the profile is
  // Disconnected, while `"responses"` turned into `1` in the provider entry is only Drifted.
  const std::vector<TwoFileStatusCase> cases = {
      {"as written", [](const auto&, const auto&) {}, ToolStatus::Routed},
      {"a provider line reformatted, same value",
       [](const auto& s, const auto&) { replace_in_file(s, "name = \"Vorn\"", "name='Vorn'   # same"); },
       ToolStatus::Routed},
      {"an extra provider key",
       [](const auto& s, const auto&) { replace_in_file(s, "[model_providers.vorn]\n", "[model_providers.vorn]\nx = 1\n"); },
       ToolStatus::Routed},
      {"the provider as an inline table with the same values",
       [](const auto& s, const auto&) {
         // Status reads values and accepts this inline form, although connect refuses to edit it.
         write_file(s,
                    std::string(kDefaults) + "[model_providers]\nvorn = { name = \"Vorn\", "
                    "base_url = \"http://127.0.0.1:17878/t/codex/v1\", wire_api = \"responses\" }\n");
       },
       ToolStatus::Routed},
      {"base_url edited", [](const auto& s, const auto&) { replace_in_file(s, "17878", "9999"); }, ToolStatus::Drifted},
      {"a provider key removed", [](const auto& s, const auto&) { replace_in_file(s, "name = \"Vorn\"\n", ""); },
       ToolStatus::Drifted},
      {"the default model changed",
       [](const auto& s, const auto&) { replace_in_file(s, "model = \"vorn-auto\"", "model = \"o3\""); },
       ToolStatus::Drifted},
      {"the default provider removed",
       [](const auto& s, const auto&) { replace_in_file(s, "model_provider = \"vorn\"\n", ""); },
       ToolStatus::Drifted},
      {"a provider key retyped", [](const auto& s, const auto&) { replace_in_file(s, "\"responses\"", "1"); },
       ToolStatus::Drifted},
      {"the profile's model changed", [](const auto&, const auto& p) { replace_in_file(p, "\"vorn-auto\"", "\"o3\""); },
       ToolStatus::Drifted},
      {"the context window as a string",
       [](const auto&, const auto& p) { replace_in_file(p, "200000", "\"200000\""); }, ToolStatus::Disconnected},
      {"the profile's model removed",
       [](const auto&, const auto& p) { replace_in_file(p, "model = \"vorn-auto\"\n", ""); }, ToolStatus::Disconnected},
      {"the profile file deleted", [](const auto&, const auto& p) { std::filesystem::remove(p); },
       ToolStatus::Disconnected},
      {"the provider entry deleted", [](const auto& s, const auto&) { write_file(s, kDefaults); },
       ToolStatus::Disconnected},
      {"model_providers inline",
       [](const auto& s, const auto&) { write_file(s, "model_providers = { vorn = { name = \"Vorn\" } }\n"); },
       ToolStatus::Disconnected},
      {"a vorn profile back in config.toml",
       [](const auto& s, const auto&) { replace_in_file(s, "[model_providers.vorn]", "[profiles.vorn]\n\n[model_providers.vorn]"); },
       ToolStatus::Disconnected},
  };
  for (const TwoFileStatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files start afresh, so the edit below is the one difference from what connect writes.
    std::filesystem::remove_all(scratch.home() / ".codex");
    const auto receipt = connect_ok();
    c.edit(settings, profile);
    EXPECT_EQ(status_of(receipt), c.expected);
  }
}

TEST_F(CodexTest, StatusReportsAProfileFileThatIsNotToml) {
  const auto receipt = connect_ok();
  // A key without a value is no valid TOML. Status must pass the parse error on and not turn it
  // into Disconnected, as it does for a missing profile file.
  write_file(profile, "model = \n");
  auto status = connector->status(&receipt);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind(), core::CoreError::Kind::ConfigParse);
  // With two files in play the message has to say which one is broken.
  EXPECT_NE(status.error().message().find(profile.string()), std::string::npos) << status.error().message();
}

TEST_F(CodexTest, DetectNamesTheProfileFileAsAnExtraPath) {
  write_file(settings, "");
  auto found = connector->detect();
  // Two checks in one: detect did not fail, and it found the tool.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->config_path, settings);
  // The profile file does not exist here, so the extra path is named whether or not the file is
  // there.
  EXPECT_EQ((*found)->extra_paths, std::vector<std::filesystem::path>{profile});
}

}  // namespace
}  // namespace vorn::testkit
