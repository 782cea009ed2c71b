/*
 * Exercises the connection of the hermes tool, which keeps its settings in a marked block inside a
 * YAML file. Connecting appends the block or replaces the one already there, status judges the
 * base_url line within it, and disconnecting restores the earlier file. The expected block is
 * built once and shared by the contract row and the tests. HERMES_HOME decides where a new
 * connection goes, after which the path in the receipt counts.
 */
#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

namespace fs = std::filesystem;
using connectors::ToolStatus;

fs::path hermes_config(const ScratchHome& h) { return h.home() / ".hermes/config.yaml"; }

// There is no line break after the end marker, so each expected text adds its own.
const std::string kBlock = std::string(kManagedStart) +
                           "\n"
                           "model:\n"
                           "  provider: \"custom\"\n"
                           "  base_url: \"http://127.0.0.1:17878/t/hermes/v1\"\n"
                           "  api_key: \"hpfg-wbkej\"\n" +
                           kManagedEnd;

// The block goes after the user's text with one empty line between, even where a model section
// already exists. A blank file is treated the same way, hence the extra line break in its expected
// text. Damaging the end marker alone is enough for the block to count as removed.
VORN_CONTRACT_ROW({
    .id = "hermes",
    .file = hermes_config,
    .golden_on_missing = kBlock + "\n",
    .unmanaged_text = "model:\n  provider: openrouter\nterminal:\n  backend: local\n",
    .unmanaged_marker = "model:\n  provider: openrouter\nterminal:\n  backend: local\n\n# >>> vorn-managed",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/hermes/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, kManagedEnd, "# end"); },
    .canonical_text = "model.base_url=http://127.0.0.1:17878/t/hermes/v1",
    .canonical_sha256 = "746907eb78a8d664dd376480c817869cc5a01824ce79491feb7d569fa1c435e4",
    .install_tool = [](const ScratchHome& h) { install_program(h, "hermes"); },
    .golden_on_blank = " \n\t\n\n" + kBlock + "\n",
});

class Hermes : public Wiring {
 protected:
  std::unique_ptr<connectors::Connector> tool = connectors::make_hermes_connector();
  fs::path file = hermes_config(scratch);
};

TEST_F(Hermes, HomeVariableNamesTheFolderAndEmptyCountsAsUnset) {
  {
    // The inner scope ends this setting before the variable is given a real folder below.
    ScopedEnv empty("HERMES_HOME", "");
    EXPECT_EQ(tool->config_paths(), std::vector<fs::path>{file});
  }
  TempDir elsewhere;
  ScopedEnv custom("HERMES_HOME", elsewhere.path().string());
  EXPECT_EQ(tool->config_paths(), std::vector<fs::path>{elsewhere.path() / "config.yaml"});
  const auto receipt = wire(*tool);
  EXPECT_EQ(receipt.config_path, elsewhere.path() / "config.yaml");
  EXPECT_EQ(read_file(elsewhere.path() / "config.yaml"), kBlock + "\n");
}

TEST_F(Hermes, StatusAndDisconnectKeepToTheReceiptsFile) {
  const auto receipt = wire(*tool);
  TempDir elsewhere;
  // The variable changes after connecting. Looking the path up again would lead to an empty
  // folder, so Routed and the removed file both show that the receipt's path was used.
  ScopedEnv moved("HERMES_HOME", elsewhere.path().string());
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  unwire(*tool);
  EXPECT_FALSE(fs::exists(receipt.config_path));
}

TEST_F(Hermes, BlockIsReplacedInPlaceInACrlfFile) {
  // The file already holds an older block between two user sections, so its position can be
  // checked as well as its content.
  const std::string before = "model:\r\n  default: x\r\n" + std::string(kManagedStart) + "\r\nmodel:\r\n  base_url: \"old\"\r\n" +
                             kManagedEnd + "\r\nagent:\r\n  max_turns: 60\r\n";
  write_file(file, before);
  wire(*tool);
  EXPECT_EQ(read_file(file), "model:\n  default: x\n" + kBlock + "\nagent:\n  max_turns: 60\n");
  // A second connect must give the same text, with no second block and no added empty lines.
  wire(*tool);
  EXPECT_EQ(read_file(file), "model:\n  default: x\n" + kBlock + "\nagent:\n  max_turns: 60\n");
  unwire(*tool);
  // The CRLF breaks and the old block return, so the second connect has not replaced the saved
  // original with its own output.
  EXPECT_EQ(read_file(file), before);
}

TEST_F(Hermes, OnlyTheBaseUrlLineDecidesTheStatus) {
  wire(*tool);
  replace_in_file(file, "api_key: \"hpfg-wbkej\"", "api_key: \"mine\"");
  replace_in_file(file, "provider: \"custom\"", "provider: \"other\"");
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  // Both quote styles mean the same value in YAML, yet the status becomes Drifted because the line
  // is compared as written.
  replace_in_file(file, "\"http://127.0.0.1:17878/t/hermes/v1\"", "'http://127.0.0.1:17878/t/hermes/v1'");
  EXPECT_EQ(status(*tool), ToolStatus::Drifted);
  // This must repeat the single-quoted form made above. With the markers still in place, a missing
  // base_url is drift and not a disconnect.
  replace_in_file(file, "  base_url: 'http://127.0.0.1:17878/t/hermes/v1'\n", "");
  EXPECT_EQ(status(*tool), ToolStatus::Drifted);
}

TEST_F(Hermes, TheUsersKeyIsNeverWritten) {
  wire(*tool);
  // The api_key line holds the fixed text from kBlock, whatever key the context carries.
  EXPECT_EQ(read_file(file).find(context.api_key), std::string::npos);
}

}  // namespace
}  // namespace vorn::testkit
