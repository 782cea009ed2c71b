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

const std::string kYamlBlock = std::string(kManagedStart) +
                               "\n"
                               "openai-api-base: http://127.0.0.1:17878/t/aider/v1\n"
                               "openai-api-key: hpfg-wbkej\n" +
                               kManagedEnd;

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
  fs::path yaml = aider_yaml(scratch);
  fs::path zshrc = home() / ".zshrc";
  fs::path bashrc = home() / ".bashrc";
  fs::path fish_config = home() / ".config/fish/config.fish";
  fs::path profile = home() / ".profile";
  std::optional<ScopedEnv> shell{std::in_place, "SHELL", "/bin/zsh"};

  void use_shell(std::optional<std::string> value) {
    shell.reset();
    shell.emplace("SHELL", std::move(value));
  }
};

TEST_F(Aider, ShellVariableChoosesTheStartUpFile) {
  struct Case {
    std::optional<std::string> shell;
    const char* file;
  };
  const Case cases[] = {
      {"/usr/bin/zsh", ".zshrc"},
      {"/bin/bash", ".bashrc"},
      {"/usr/local/bin/fish", ".config/fish/config.fish"},
      {"/bin/ZSH", ".profile"},
      {"/usr/bin/zsh5", ".profile"},
      {"C:\\Program Files\\Git\\bin\\bash.exe", ".profile"},
      {"bash", ".profile"},
      {"/bin/sh", ".profile"},
      {"", ".profile"},
      {std::nullopt, ".profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell.value_or("(unset)"));
    use_shell(c.shell);
    EXPECT_EQ(tool->config_paths(), (std::vector<fs::path>{yaml, home() / c.file}));
  }
}

TEST_F(Aider, StartUpBlockUsesTheSyntaxOfTheShell) {
  struct Case {
    const char* shell;
    fs::path file;
    const char* base_line;
    const char* key_line;
  };
  const Case cases[] = {
      {"/usr/bin/zsh", zshrc, "export OPENAI_API_BASE='http://127.0.0.1:17878/t/aider/v1'",
       "export OPENAI_API_KEY='hpfg-wbkej'"},
      {"/bin/sh", profile, "export OPENAI_API_BASE='http://127.0.0.1:17878/t/aider/v1'", "export OPENAI_API_KEY='hpfg-wbkej'"},
      {"/usr/local/bin/fish", fish_config, "set -gx OPENAI_API_BASE 'http://127.0.0.1:17878/t/aider/v1'",
       "set -gx OPENAI_API_KEY 'hpfg-wbkej'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    use_shell(c.shell);
    wire(*tool);
    EXPECT_EQ(read_file(c.file), std::string(kManagedStart) + "\n" + c.base_line + "\n" + c.key_line + "\n" + kManagedEnd + "\n");
    EXPECT_EQ(read_file(yaml).find(context.api_key), std::string::npos);
    unwire(*tool);
    EXPECT_FALSE(fs::exists(c.file));
  }
}

// Sources the start-up file the way the shell does at log-in and returns
// "<OPENAI_API_BASE>|<OPENAI_API_KEY>".
std::string sourced_values(const std::string& shell_command, const fs::path& file, const fs::path& out) {
  const std::string script = shell_command.starts_with("fish")
                                 ? "source " + file.string() + "; printf '%s|%s' $OPENAI_API_BASE $OPENAI_API_KEY"
                                 : ". " + file.string() + "; printf '%s|%s' \"$OPENAI_API_BASE\" \"$OPENAI_API_KEY\"";
  const std::string command = shell_command + " -c \"" + script + "\" > " + out.string();
  if (std::system(command.c_str()) != 0) return "(failed)";
  return read_file(out);
}

TEST_F(Aider, RealShellsReadTheExportedValues) {
  struct Case {
    const char* shell;
    const char* command;
    fs::path file;
  };
  const Case cases[] = {
      {"/bin/bash", "bash --noprofile --norc", bashrc},
      {"/usr/bin/zsh", "zsh -f", zshrc},
      {"/usr/bin/fish", "fish --no-config", fish_config},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    const std::string program = std::string(c.command).substr(0, std::string(c.command).find(' '));
    if (std::system(("command -v " + program + " > /dev/null").c_str()) != 0) continue;
    use_shell(c.shell);
    write_file(c.file, "export_me_not=1\n");
    wire(*tool);
    EXPECT_EQ(sourced_values(c.command, c.file, home() / "out.txt"), "http://127.0.0.1:17878/t/aider/v1|hpfg-wbkej");
    unwire(*tool);
  }
}

TEST_F(Aider, BlockPlacementInsideExistingFiles) {
  const std::string block = kYamlBlock;
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    ToolStatus status;
  };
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
    EXPECT_EQ(read_file(yaml), c.before);
  }
}

TEST_F(Aider, OnlyTheBaseLineOfTheYamlBlockDecidesTheStatus) {
  write_file(zshrc, "");
  wire(*tool);
  replace_in_file(yaml, "openai-api-key: hpfg-wbkej", "openai-api-key: other");
  replace_in_file(zshrc, "17878", "1");
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  replace_in_file(yaml, "openai-api-base: http://127.0.0.1:17878/t/aider/v1\n", "");
  EXPECT_EQ(status(*tool), ToolStatus::Drifted);
}

TEST_F(Aider, DisconnectFindsTheStartUpFileAfterShellChanged) {
  write_file(zshrc, "alias ll='ls -l'\n");
  wire(*tool);
  use_shell(std::nullopt);
  unwire(*tool);
  EXPECT_EQ(read_file(zshrc), "alias ll='ls -l'\n");
  EXPECT_FALSE(fs::exists(profile));
  EXPECT_FALSE(fs::exists(yaml));
}

TEST_F(Aider, DisconnectRestoresOnlyTheFilesOfTheCurrentWiring) {
  write_file(zshrc, "z\n");
  wire(*tool);
  unwire(*tool);
  write_file(zshrc, "z edited later\n");
  use_shell("/bin/bash");
  write_file(bashrc, "b\n");
  wire(*tool);
  use_shell("/usr/bin/fish");
  unwire(*tool);
  EXPECT_EQ(read_file(bashrc), "b\n");
  EXPECT_EQ(read_file(zshrc), "z edited later\n");
}

TEST_F(Aider, ConnectUnderAnotherShellKeepsBothStartUpFilesRestorable) {
  write_file(zshrc, "z\n");
  wire(*tool);
  const int snapshots = store.snapshots;
  use_shell("/bin/bash");
  write_file(bashrc, "b\n");
  wire(*tool);
  EXPECT_EQ(store.snapshots, snapshots + 1);
  wire(*tool);
  EXPECT_EQ(store.snapshots, snapshots + 1);
  EXPECT_NE(read_file(bashrc).find("export OPENAI_API_BASE="), std::string::npos);
  unwire(*tool);
  EXPECT_EQ(read_file(zshrc), "z\n");
  EXPECT_EQ(read_file(bashrc), "b\n");
}

TEST_F(Aider, StartUpFileThatCannotBeWrittenLeavesTheYamlFileAsItWas) {
  write_file(yaml, "model: gpt-4o\n");
  write_file(zshrc / "in-the-way", "");
  auto refused = tool->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(read_file(yaml), "model: gpt-4o\n");
}

}  // namespace
}  // namespace vorn::testkit
