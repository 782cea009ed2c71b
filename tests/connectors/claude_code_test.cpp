/*
 * Checks that the Claude Code connector sets two variables under `env` in .claude/settings.json
 * and leaves the rest of the user's settings alone. The contract row feeds the shared connector
 * tests. The ClaudeCode fixture covers what is special here: the real key stays out of the file,
 * the file's mode survives, and settings of the wrong shape are refused untouched. Successful
 * cases go through wire and unwire, while refusals call connect directly so that its error can be
 * examined.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

std::filesystem::path claude_settings(const ScratchHome& h) { return h.home() / ".claude/settings.json"; }

// The invalid text is a complete object with something after it, so a parser that stops at the end
// of the first value would wrongly accept it. Of the two edits, one changes the value of the base
// URL and the other renames its key. The canonical text holds the base URL alone, without the
// token.
VORN_CONTRACT_ROW({
    .id = "claude-code",
    .file = claude_settings,
    .golden_on_missing = "{\n"
                         "  \"env\": {\n"
                         "    \"ANTHROPIC_AUTH_TOKEN\": \"hpfg-wbkej\",\n"
                         "    \"ANTHROPIC_BASE_URL\": \"http://127.0.0.1:17878/t/claude-code\"\n"
                         "  }\n"
                         "}\n",
    .invalid_text = "{\"env\": {}} trailing",
    .unmanaged_text = "{\"env\": {\"DISABLE_TELEMETRY\": \"1\"}, \"model\": \"opus\"}",
    .unmanaged_marker = "\"DISABLE_TELEMETRY\": \"1\"",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/claude-code", "9999/t/claude-code"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"ANTHROPIC_BASE_URL\"", "\"ANTHROPIC_OTHER\""); },
    .canonical_text = "env.ANTHROPIC_BASE_URL=http://127.0.0.1:17878/t/claude-code",
    .canonical_sha256 = "a7c4e157cd6ca1d099fe7ac9b6fb708ec63ecd42adf673d952cd183254b96ffb",
    .install_tool = [](const ScratchHome& h) { install_program(h, "claude"); },
});

class ClaudeCode : public Wiring {
 protected:
  // Nothing listens there: wiring no longer needs the upstream.
  ClaudeCode() { context.upstream = "http://127.0.0.1:1/some/path/"; }

  std::unique_ptr<connectors::Connector> tool = connectors::make_claude_code_connector();
};

// The file ends up holding the placeholder: the user's real key, whether
// the file held it before (as an earlier version wrote it) or not, is in it
// nowhere.
TEST_F(ClaudeCode, PointedAtTheDaemonWithNoRealKeyInItsFile) {
  // The file starts out with the real key and a foreign base URL, so both must be overwritten, not
  // just added when absent. The model is there to show that other settings survive.
  write_file(claude_settings(scratch),
             "{\"env\": {\"ANTHROPIC_AUTH_TOKEN\": \"" + context.api_key +
                 "\", \"ANTHROPIC_BASE_URL\": \"https://upstream.test/anthropic\"}, \"model\": \"opus\"}");
  const auto receipt = wire(*tool);
  const std::string text = read_file(claude_settings(scratch));
  EXPECT_EQ(text.find(context.api_key), std::string::npos) << text;
  const auto settings = nlohmann::json::parse(text);
  EXPECT_EQ(settings["env"]["ANTHROPIC_BASE_URL"], "http://127.0.0.1:17878/t/claude-code");
  EXPECT_EQ(settings["env"]["ANTHROPIC_AUTH_TOKEN"], "hpfg-wbkej");
  EXPECT_EQ(settings["model"], "opus");
  EXPECT_EQ(receipt.proxy_base, "http://127.0.0.1:17878/t/claude-code");
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
}

// The file holds no secret of ours, so it keeps the mode the user gave it,
// and disconnect puts back their bytes and mode.
TEST_F(ClaudeCode, TheFileKeepsTheUsersMode) {
  // One mode is wider than the other, so a rewrite that forced either of them on the file would
  // fail in one of the two rounds.
  for (const unsigned mode : {0644u, 0600u}) {
    SCOPED_TRACE(mode);
    write_file(claude_settings(scratch), "{\"model\": \"opus\"}");
    std::filesystem::permissions(claude_settings(scratch), std::filesystem::perms(mode));
    wire(*tool);
    EXPECT_EQ(file_mode(claude_settings(scratch)), mode);
    unwire(*tool);
    EXPECT_EQ(read_file(claude_settings(scratch)), "{\"model\": \"opus\"}");
    EXPECT_EQ(file_mode(claude_settings(scratch)), mode);
  }
}

TEST_F(ClaudeCode, ARefusedConnectLeavesTheModeAsItWas) {
  struct Row {
    const char* name;
    const char* text;
  };
  // The first text fails in the parser. The second is valid JSON and fails only when its shape is
  // checked, so both stages must refuse before anything is written.
  const Row rows[] = {
      {"settings that do not parse", "{\"model\": "},
      {"env that is not an object", "{\"env\": []}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(claude_settings(scratch), row.text);
    // Set explicitly, so that the comparison below does not depend on the umask of the test run.
    std::filesystem::permissions(claude_settings(scratch), std::filesystem::perms(0644));
    EXPECT_FALSE(tool->connect(ctx(), store));
    EXPECT_EQ(read_file(claude_settings(scratch)), row.text);
    EXPECT_EQ(file_mode(claude_settings(scratch)), 0644u);
  }
}

TEST_F(ClaudeCode, WrongShapesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* text;
    const char* message;
  };
  // All three are valid JSON. A null `env` is refused like any other wrong type and is not treated
  // as a missing one, which connect would create.
  const Case cases[] = {
      {"[]", "claude code settings root must be an object"},
      {"{\"env\": \"x\"}", "claude code settings `env` must be an object"},
      {"{\"env\": null}", "claude code settings `env` must be an object"},
  };
  for (const auto& c : cases) {
    write_file(claude_settings(scratch), c.text);
    auto refused = tool->connect(ctx(), store);
    // Fatal, because the lines below read the error, and there is none if connect succeeded.
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(refused.error().text(), c.message);
    EXPECT_EQ(refused.error().path(), claude_settings(scratch));
    EXPECT_EQ(read_file(claude_settings(scratch)), c.text);
  }
}

TEST_F(ClaudeCode, TheTokenIsNotPartOfTheFingerprint) {
  wire(*tool);
  replace_in_file(claude_settings(scratch), "hpfg-wbkej", "vk-another-key");
  // The fingerprint covers the base URL only, so a user may put in another token and the tool
  // still counts as routed.
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  // The base URL is still in the file, but no longer under `env`, where the connector looks for
  // it. With nothing found there the status is Disconnected, not Drifted.
  replace_in_file(claude_settings(scratch), "\"env\"", "\"environment\"");
  EXPECT_EQ(status(*tool), ToolStatus::Disconnected);
}

}  // namespace
}  // namespace vorn::testkit
