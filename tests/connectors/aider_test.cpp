/*
 * Checks how the Aider connector puts its managed block into .aider.conf.yml, judges it and takes
 * it out again. The contract row supplies the texts and edits for the shared connector tests, and
 * the Aider fixture adds the cases peculiar to this tool. Those tests write a file in a scratch
 * home, call wire, compare the bytes and the status, and where they also call unwire, expect the
 * earlier content back.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

namespace fs = std::filesystem;
using connectors::ToolStatus;

fs::path aider_yaml(const ScratchHome& h) { return h.home() / ".aider.conf.yml"; }

// There is no line feed after the end marker, so each expected text adds its own. This lets the
// same block stand in the middle of a file or at its end.
const std::string kYamlBlock = std::string(kManagedStart) +
                               "\n"
                               "openai-api-base: http://127.0.0.1:17878/t/aider/v1\n"
                               "openai-api-key: hpfg-wbkej\n" +
                               kManagedEnd;

// The two edits damage different things: one points the base elsewhere, the other spoils the end
// marker so that the block is no longer closed. The canonical text keeps the base but redacts the
// key. A file of nothing but white space is kept, with the block after it, and is not treated as
// missing.
VORN_CONTRACT_ROW({
    .id = "aider",
    .file = aider_yaml,
    .golden_on_missing = kYamlBlock + "\n",
    .unmanaged_text = "model: gpt-4o\n",
    .unmanaged_marker = "model: gpt-4o\n\n# >>> vorn-managed",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/aider/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, kManagedEnd, "# end"); },
    .canonical_text = "openai-api-base: http://127.0.0.1:17878/t/aider/v1\nopenai-api-key: <redacted>",
    .canonical_sha256 = "4d90451846b72ba322126e9b86d29bd49be358f7593d819998398c794602362d",
    .install_tool = [](const ScratchHome& h) { install_program(h, "aider"); },
    .golden_on_blank = " \n\t\n\n" + kYamlBlock + "\n",
});

class Aider : public Wiring {
 protected:
  std::unique_ptr<connectors::Connector> tool = connectors::make_aider_connector();

  fs::path home() const { return scratch.home(); }
  // Computed from `scratch`, which belongs to the base class and therefore exists before these
  // members are initialized.
  fs::path yaml = aider_yaml(scratch);
  fs::path zshrc = home() / ".zshrc";
  fs::path bashrc = home() / ".bashrc";
  fs::path fish_config = home() / ".config/fish/config.fish";
  fs::path profile = home() / ".profile";
  std::optional<ScopedEnv> shell{std::in_place, "SHELL", "/bin/zsh"};

  void use_shell(std::optional<std::string> value) {
    // The old ScopedEnv is gone before the new one is built, so two of them never hold SHELL at
    // once.
    shell.reset();
    shell.emplace("SHELL", std::move(value));
  }
};

// Aider reads its base and key from its own file: no start-up file of any
// shell is written, whatever SHELL names, so no other program's OpenAI key
// changes.
TEST_F(Aider, NoShellStartUpFileIsWrittenWhateverTheShell) {
  for (const fs::path& file : {zshrc, bashrc, fish_config, profile}) write_file(file, "export OPENAI_API_KEY=sk-own\n");
  for (const char* shell_path : {"/usr/bin/zsh", "/bin/bash", "/usr/bin/fish", "/bin/sh"}) {
    SCOPED_TRACE(shell_path);
    use_shell(shell_path);
    wire(*tool);
    EXPECT_EQ(status(*tool), ToolStatus::Routed);
    for (const fs::path& file : {zshrc, bashrc, fish_config, profile}) {
      EXPECT_EQ(read_file(file), "export OPENAI_API_KEY=sk-own\n") << file;
    }
    // Each shell starts from an unwired tool, so the Routed status of the next round cannot be
    // left over from this one.
    unwire(*tool);
  }
  EXPECT_EQ(tool->config_paths(), std::vector<fs::path>{yaml});
}

TEST_F(Aider, BlockPlacementInsideExistingFiles) {
  const std::string block = kYamlBlock;
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    ToolStatus status;
  };
  // A closed block is replaced where it stands. Without one the block is appended after a blank
  // line, with a line feed added first if the last line lacks it. CRLF becomes LF throughout a
  // rewritten file. With two blocks the first is both replaced and judged, so the stale base in
  // the second does no harm. A marker may have white space after it but not before it. With an end
  // marker above the start, the block is written but the status does not find it, hence
  // Disconnected.
  const Case cases[] = {
      {"one line without a final line feed", "model: gpt-4o", "model: gpt-4o\n\n" + block + "\n", ToolStatus::Routed},
      {"lines ending in a line feed", "a: 1\nb: 2\n", "a: 1\nb: 2\n\n" + block + "\n", ToolStatus::Routed},
      {"CRLF file with the block in the middle",
       "a: 1\r\n" + std::string(kManagedStart) + "\r\nopenai-api-base: http://old\r\n" + kManagedEnd + "\r\nb: 2\r\n",
       "a: 1\n" + block + "\nb: 2\n", ToolStatus::Routed},
      {"two blocks: the first is replaced",
       std::string(kManagedStart) + "\nold\n" + kManagedEnd + "\nmid\n" + kManagedStart + "\nopenai-api-base: x\n" + kManagedEnd + "\n",
       block + "\nmid\n" + kManagedStart + "\nopenai-api-base: x\n" + kManagedEnd + "\n", ToolStatus::Routed},
      {"stray start marker stays", std::string(kManagedStart) + "\nleft: over\n",
       std::string(kManagedStart) + "\nleft: over\n\n" + block + "\n", ToolStatus::Routed},
      {"end marker above every start: appended, never found", std::string(kManagedEnd) + "\nx: 1\n",
       std::string(kManagedEnd) + "\nx: 1\n\n" + block + "\n", ToolStatus::Disconnected},
      {"trailing spaces on markers count", std::string(kManagedStart) + "  \nold\n" + kManagedEnd + "\t\n", block + "\n",
       ToolStatus::Routed},
      {"leading spaces do not", "  " + std::string(kManagedStart) + "\n  " + kManagedEnd + "\n",
       "  " + std::string(kManagedStart) + "\n  " + kManagedEnd + "\n\n" + block + "\n", ToolStatus::Routed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(yaml, c.before);
    wire(*tool);
    EXPECT_EQ(read_file(yaml), c.after);
    EXPECT_EQ(status(*tool), c.status);
    unwire(*tool);
    // Disconnect restores the exact bytes from before, including the CRLF endings and old blocks
    // that wiring had rewritten.
    EXPECT_EQ(read_file(yaml), c.before);
  }
}

TEST_F(Aider, OnlyTheBaseLineOfTheYamlBlockDecidesTheStatus) {
  wire(*tool);
  // The key is redacted in the canonical text, so another value there leaves the status alone.
  replace_in_file(yaml, "openai-api-key: hpfg-wbkej", "openai-api-key: other");
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  replace_in_file(yaml, "openai-api-base: http://127.0.0.1:17878/t/aider/v1\n", "");
  // The markers are still in place without the base line, so this counts as Drifted and not as
  // Disconnected.
  EXPECT_EQ(status(*tool), ToolStatus::Drifted);
}

// A wiring an earlier version made also snapshotted a start-up file; its
// disconnect puts back Aider's file only, so later edits of the start-up
// file stay (the block there goes at the daemon's start instead).
TEST_F(Aider, DisconnectLeavesStartUpFilesAsTheyAre) {
  write_file(zshrc, "z\n");
  // Stands in for the snapshot of the older wiring. If disconnect restored everything stored under
  // "aider", the file would go back to "z" and lose the later edit.
  ASSERT_TRUE(store.snapshot("aider", zshrc));
  wire(*tool);
  write_file(zshrc, "z edited later\n");
  unwire(*tool);
  EXPECT_EQ(read_file(zshrc), "z edited later\n");
  // The file did not exist before wire, so putting things back means removing it.
  EXPECT_FALSE(fs::exists(yaml));
}

}  // namespace
}  // namespace vorn::testkit
