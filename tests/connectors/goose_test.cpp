/*
 * Exercises the connection of the goose tool, which spans two files: a YAML settings file changed
 * line by line and a JSON provider file written whole beside it. The contract row hands the
 * expected texts and edits to the shared checks, and the Goose fixture adds the tool and both
 * paths for the tests below. Those tests mostly wire the tool into a scratch home, change one of
 * the files, then read the status or unwire and compare contents. Both paths derive from the
 * scratch home, so the settings path has to be known before the provider path.
 */
#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

namespace fs = std::filesystem;
using connectors::ToolStatus;

fs::path goose_config(const ScratchHome& h) { return h.config() / "goose/config.yaml"; }
// The contract callbacks receive just the settings path, so the provider path is computed from it:
// goose/config.yaml leads to goose/custom_providers/vorn.json.
fs::path provider_beside(const fs::path& config) { return config.parent_path() / "custom_providers/vorn.json"; }

constexpr const char* kSettings = "GOOSE_PROVIDER: \"vorn\"\nGOOSE_MODEL: \"vorn-auto\"\n";

// In the unmanaged text GOOSE_PROVIDER is replaced on its own line, while the absent GOOSE_MODEL
// goes to the end, after the extensions. A blank file keeps its whitespace and gets both lines
// behind it.
VORN_CONTRACT_ROW({
    .id = "goose",
    .file = goose_config,
    .golden_on_missing = kSettings,
    .unmanaged_text = "GOOSE_PROVIDER: openai\nextensions:\n  developer:\n    enabled: true\n",
    .unmanaged_marker = "GOOSE_PROVIDER: \"vorn\"\nextensions:\n  developer:\n    enabled: true\nGOOSE_MODEL: \"vorn-auto\"\n",
    // Status reads the provider file the connect writes beside the settings.
    .edit_managed = [](const auto& f) { replace_in_file(provider_beside(f), "17878/t/goose/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(provider_beside(f), "\"base_url\"", "\"base_gone\""); },
    .canonical_text = "goose.provider.vorn.base_url=http://127.0.0.1:17878/t/goose/v1/chat/completions;model=vorn-auto",
    .canonical_sha256 = "0524d202a2b250b9fdbcf54ab19cd84d55f8f2b807fe6b21a14f08f9e7a4d310",
    .install_tool = [](const ScratchHome& h) { install_program(h, "goose"); },
    .golden_on_blank = std::string(" \n\t\n") + kSettings,
});

class Goose : public Wiring {
 protected:
  std::unique_ptr<connectors::Connector> tool = connectors::make_goose_connector();
  fs::path config = goose_config(scratch);
  // Members are initialised in declaration order, so this must stay below config.
  fs::path provider = provider_beside(config);
};

TEST_F(Goose, ProviderFileIsWrittenWholeAndRemovedOnDisconnect) {
  // The old content shares a key with the new one, which shows that connect replaces the file and
  // does not merge into it.
  write_file(provider, "{\"name\": \"user edit\"}");
  const auto receipt = wire(*tool);
  EXPECT_EQ(read_file(provider),
            "{\n"
            "  \"api_key_env\": \"VORN_API_KEY\",\n"
            "  \"base_url\": \"http://127.0.0.1:17878/t/goose/v1/chat/completions\",\n"
            "  \"description\": \"Vorn Router (Pathfinder) \u2014 smart cross-provider routing.\",\n"
            "  \"display_name\": \"Vorn\",\n"
            "  \"engine\": \"openai\",\n"
            "  \"models\": [\n"
            "    {\n"
            "      \"context_limit\": 200000,\n"
            "      \"name\": \"vorn-auto\"\n"
            "    }\n"
            "  ],\n"
            "  \"name\": \"vorn\",\n"
            "  \"requires_auth\": true,\n"
            "  \"supports_streaming\": true\n"
            "}\n");
  // The receipt's base stops at /v1, while base_url in the provider file goes on to
  // /chat/completions.
  EXPECT_EQ(receipt.proxy_base, "http://127.0.0.1:17878/t/goose/v1");
  EXPECT_EQ(receipt.backup_dir, backups / "goose");
  unwire(*tool);
  // Unwiring brings back the user's provider file, and removes the settings file because there was
  // none before.
  EXPECT_EQ(read_file(provider), "{\"name\": \"user edit\"}");
  EXPECT_FALSE(fs::exists(config));
}

TEST_F(Goose, SettingsKeysAreSetAsLinesWithoutParsing) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // The first case also turns CRLF into LF, and the second adds the line break missing after "y:
  // 2". In the third, a key must start in the first column, match in case and end where the name
  // ends, so both settings are appended.
  const Case cases[] = {
      {"replaced where they stand", "GOOSE_MODEL: gpt-4o\r\nx: 1\r\nGOOSE_PROVIDER: openai\r\n",
       "GOOSE_MODEL: \"vorn-auto\"\nx: 1\nGOOSE_PROVIDER: \"vorn\"\n"},
      {"a second line of a key is dropped", "GOOSE_MODEL: a\nGOOSE_MODEL: b\ny: 2",
       "GOOSE_MODEL: \"vorn-auto\"\ny: 2\nGOOSE_PROVIDER: \"vorn\"\n"},
      {"indented, other case and longer keys do not match",
       "  GOOSE_PROVIDER: nested\ngoose_provider: low\nGOOSE_PROVIDER_X: long\n",
       "  GOOSE_PROVIDER: nested\ngoose_provider: low\nGOOSE_PROVIDER_X: long\n" + std::string(kSettings)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(config, c.before);
    wire(*tool);
    EXPECT_EQ(read_file(config), c.after);
    unwire(*tool);
    // The comparison is exact: the CRLF breaks and the missing last line break must come back too.
    // It also leaves the next case without traces of this one.
    EXPECT_EQ(read_file(config), c.before);
  }
}

TEST_F(Goose, StatusReadsOnlyTheProviderFile) {
  wire(*tool);
  // Choosing another provider in the settings is not drift, since the provider file is unchanged.
  replace_in_file(config, "GOOSE_PROVIDER: \"vorn\"", "GOOSE_PROVIDER: \"openai\"");
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  // A correct first base_url does not make the file Routed when the key is repeated with another
  // value.
  write_file(provider, "{\"base_url\": \"http://127.0.0.1:17878/t/goose/v1/chat/completions\", \"base_url\": \"x\"}");
  EXPECT_EQ(status(*tool), ToolStatus::Drifted);
  // Text that is not JSON, and below it an array that merely contains the word base_url, both
  // count as no entry at all and not as a changed one.
  write_file(provider, "{not json");
  EXPECT_EQ(status(*tool), ToolStatus::Disconnected);
  write_file(provider, "[\"base_url\"]");
  EXPECT_EQ(status(*tool), ToolStatus::Disconnected);
}

TEST_F(Goose, ReconnectOnAnotherPortMovesTheBaseUrl) {
  wire(*tool);
  // The second wire takes its port from the context, with no unwire between the two.
  context.port = 4000;
  const auto receipt = wire(*tool);
  EXPECT_NE(read_file(provider).find("\"http://127.0.0.1:4000/t/goose/v1/chat/completions\""), std::string::npos);
  // The port is part of the canonical text, so port 4000 has a hash of its own, and status must
  // agree with the newer receipt.
  EXPECT_EQ(receipt.managed_hash, "2bc98845d6e00986863945339f3adf9899e00af0b5316c56c032dcd9627a6963");
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
}

TEST_F(Goose, DetectFindsTheFolderAloneAndListsAnExistingProviderFile) {
  // Neither the program nor a settings file is created here: the folder is enough to be detected.
  fs::create_directories(config.parent_path());
  auto found = tool->detect();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->config_path, config);
  EXPECT_TRUE((*found)->extra_paths.empty());
  write_file(provider, "{}");
  found = tool->detect();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->extra_paths, std::vector<fs::path>{provider});
}

TEST_F(Goose, SettingsFileThatCannotBeWrittenLeavesTheProviderFileAsItWas) {
  // Writing a file below the settings path turns config.yaml into a folder, so connect cannot put
  // a file there. The refusal must not leave a provider file behind.
  write_file(config / "in-the-way", "");
  auto refused = tool->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(fs::exists(provider));
}

}  // namespace
}  // namespace vorn::testkit
