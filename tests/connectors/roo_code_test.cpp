/*
 * Tests a connector that keeps its three keys in the editor's shared settings file, next to
 * settings of other extensions. Detection goes by those settings, while the extension's own folder
 * only adds an extra path and a version. The contract row feeds the shared tests; the fixture
 * tests cover detection, the fixed API key, and how the status reacts to blank, broken or edited
 * settings. Most work in three steps: write or wire the settings file, change it, then ask the
 * connector again.
 */
#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

std::filesystem::path extension_dir(const ScratchHome& h) {
  return h.config() / "Code/User/globalStorage/rooveterinaryinc.roo-cline";
}

// There is no program to install: install_tool writes a single prefixed setting, which is all that
// detection needs. The unmanaged text holds a similar key with the prefix "cline.", which must not
// be taken for "roo-cline.".
VORN_CONTRACT_ROW({
    .id = "roo-code",
    .file = vscode_settings,
    .golden_on_missing = "{\n"
                         "  \"roo-cline.apiProvider\": \"openai-compatible\",\n"
                         "  \"roo-cline.openAiApiKey\": \"hpfg-wbkej\",\n"
                         "  \"roo-cline.openAiBaseUrl\": \"http://127.0.0.1:17878/t/roo-code/v1\"\n"
                         "}\n",
    .invalid_text = "{\"editor.fontSize\": 14,}",
    .unmanaged_text = "{\"editor.fontSize\": 14, \"cline.apiProvider\": \"openai\"}",
    .unmanaged_marker = "\"cline.apiProvider\": \"openai\"",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/roo-code/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"roo-cline.openAiBaseUrl\"", "\"roo-cline.other\""); },
    .canonical_text = "roo-cline.apiProvider=openai-compatible;roo-cline.openAiBaseUrl=http://127.0.0.1:17878/t/roo-code/v1",
    .canonical_sha256 = "199a0802a0d1fb10ee92d63ca25a24e9e05774c6c3ebac067b3fef025d9df2fc",
    .install_tool = [](const ScratchHome& h) { write_file(vscode_settings(h), "{\"roo-cline.apiProvider\": \"x\"}"); },
});

class RooCode : public Wiring {
 protected:
  std::unique_ptr<connectors::Connector> roo = connectors::make_roo_code_connector();
};

// One root key starting with "roo-cline." is enough, whatever its value or the rest of its name,
// so even "roo-cline." with null counts. The match is case sensitive and does not look into nested
// objects.
TEST_F(RooCode, DetectNeedsRooSettingsAtTheRootOfTheFile) {
  struct Case {
    const char* settings;
    bool found;
  };
  const Case cases[] = {
      {"{\"roo-cline.anything\": 1}", true},
      {"{\"editor.fontSize\": 14, \"roo-cline.\": null}", true},
      {"{\"Roo-Cline.apiProvider\": \"x\"}", false},
      {"{\"nested\": {\"roo-cline.apiProvider\": \"x\"}}", false},
      {"{\"roo-cline.apiProvider\": \"x\",}", false},  // not strict JSON
      {"[\"roo-cline.apiProvider\"]", false},
      {"{}", false},
      {"  \n", false},
  };
  for (const auto& c : cases) {
    write_file(vscode_settings(scratch), c.settings);
    auto found = roo->detect();
    // Malformed or blank settings mean "not found", not an error, so detect must succeed in each
    // of these cases.
    ASSERT_TRUE(found) << c.settings;
    EXPECT_EQ(found->has_value(), c.found) << c.settings;
  }
  // A missing file gives the same answer as one without the keys.
  std::filesystem::remove(vscode_settings(scratch));
  EXPECT_FALSE(roo->detect().value().has_value());
}

TEST_F(RooCode, DetectReportsTheExtensionFolderAndItsVersion) {
  write_file(vscode_settings(scratch), "{\"roo-cline.apiProvider\": \"x\"}");
  // Settings alone are enough to be found; with no extension folder there is no extra path and no
  // version.
  auto bare = roo->detect().value();
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->extra_paths.empty());
  EXPECT_FALSE(bare->version);

  std::filesystem::create_directories(extension_dir(scratch));
  // The folder is reported as soon as it exists, even before it has a package.json.
  auto without_package = roo->detect().value();
  ASSERT_TRUE(without_package);
  EXPECT_EQ(without_package->extra_paths, std::vector{extension_dir(scratch)});
  EXPECT_FALSE(without_package->version);

  struct Case {
    const char* package;
    std::optional<std::string> version;
  };
  // The version has to be a string in a strictly parsed object. A number, a trailing comma or an
  // array root leaves it empty, but the tool is still found.
  const Case cases[] = {
      {"{\"name\": \"roo-cline\", \"version\": \"3.2.1\"}", "3.2.1"},
      {"{\"version\": 3}", std::nullopt},
      {"{\"version\": \"3\",}", std::nullopt},
      {"[\"3.2.1\"]", std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(extension_dir(scratch) / "package.json", c.package);
    auto found = roo->detect().value();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, c.version) << c.package;
    EXPECT_EQ(found->config_path, vscode_settings(scratch));
  }
}

TEST_F(RooCode, ConfigPathsNameTheSettingsFileThenTheExtensionFolder) {
  EXPECT_EQ(roo->config_paths(), (std::vector{vscode_settings(scratch), extension_dir(scratch)}));
}

TEST_F(RooCode, ConnectWritesThePlaceholderWhateverTheKey) {
  // An empty key is the sharpest case: the file must still get the fixed text and not an empty
  // string.
  context.api_key = "";
  wire(*roo);
  EXPECT_NE(read_file(vscode_settings(scratch)).find("\"roo-cline.openAiApiKey\": \"hpfg-wbkej\""), std::string::npos);
  // Connect needs no detect: the tool is found once it is wired.
  EXPECT_TRUE(roo->detect().value().has_value());
}

TEST_F(RooCode, ABlankFileAfterWiringIsDisconnectedNotAnError) {
  wire(*roo);
  write_file(vscode_settings(scratch), " \n");
  EXPECT_EQ(status(*roo), connectors::ToolStatus::Disconnected);
  // Blank text reads as empty settings, but an unclosed brace is a parse error. Status is called
  // directly here because the result itself, with its error, is what gets checked.
  write_file(vscode_settings(scratch), "{");
  auto broken = roo->status(&store.manifest.tools.at("roo-code"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), core::CoreError::Kind::ConfigParse);
}

// The canonical text includes apiProvider, yet changing it, or the key, leaves the status Routed.
TEST_F(RooCode, OnlyTheBaseUrlDecidesTheStatus) {
  wire(*roo);
  replace_in_file(vscode_settings(scratch), "\"openai-compatible\"", "\"anthropic\"");
  replace_in_file(vscode_settings(scratch), "\"hpfg-wbkej\"", "\"sk-mine\"");
  EXPECT_EQ(status(*roo), connectors::ToolStatus::Routed);
  // An array where the URL string belongs counts as no URL at all, so the result is Disconnected
  // rather than Drifted.
  replace_in_file(vscode_settings(scratch), "\"http://127.0.0.1:17878/t/roo-code/v1\"", "[]");
  EXPECT_EQ(status(*roo), connectors::ToolStatus::Disconnected);
}

// The folder shows up in config_paths(), but disconnect must not remove or restore anything inside
// it.
TEST_F(RooCode, DisconnectLeavesTheExtensionFolderAlone) {
  write_file(extension_dir(scratch) / "package.json", "{\"version\": \"1\"}");
  wire(*roo);
  unwire(*roo);
  EXPECT_EQ(read_file(extension_dir(scratch) / "package.json"), "{\"version\": \"1\"}");
}

}  // namespace
}  // namespace vorn::testkit
