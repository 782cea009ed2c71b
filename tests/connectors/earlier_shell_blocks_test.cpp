// The exports an earlier Aider connector added to shell start-up files go at
// start where they are as written, the rest of the file byte for byte; an
// edited block stays and is reported.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connectors/earlier_shell_blocks.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::connectors {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_file;

constexpr const char* kStart = "# >>> vorn-managed (do not edit between markers) >>>\n";
constexpr const char* kEnd = "# <<< vorn-managed <<<\n";

std::string posix_block(const std::string& base) {
  return std::string(kStart) + "export OPENAI_API_BASE='" + base + "'\nexport OPENAI_API_KEY='hpfg-wbkej'\n" + kEnd;
}

std::string fish_block(const std::string& base) {
  return std::string(kStart) + "set -gx OPENAI_API_BASE '" + base + "'\nset -gx OPENAI_API_KEY 'hpfg-wbkej'\n" + kEnd;
}

struct Case {
  const char* name;
  const char* file;
  std::string before;
  std::string after;  // the same as `before` when the block stays
  bool removed;
};

TEST(EarlierShellBlocks, RemovedWhereExactlyAsWrittenAndLeftWhereEdited) {
  const std::string user = "# mine\r\nexport OPENAI_API_KEY=sk-users-own\n\n";
  const std::vector<Case> cases = {
      {"appended to a file, tool address", ".bashrc", user + "\n" + posix_block("http://127.0.0.1:7878/t/aider/v1"), user,
       true},
      {"in the middle, plain address of an earlier version", ".zshrc",
       "a\n" + posix_block("http://127.0.0.1:17878/v1") + "b\n", "a\nb\n", true},
      {"alone in the file", ".profile", posix_block("http://127.0.0.1:7878/t/aider/v1"), "", true},
      {"fish", ".config/fish/config.fish", "set -x A 1\n\n" + fish_block("http://127.0.0.1:7878/t/aider/v1"),
       "set -x A 1\n", true},
  };
  const std::vector<Case> edited = {
      {"key edited", ".bashrc",
       user + "\n" + std::string(kStart) +
           "export OPENAI_API_BASE='http://127.0.0.1:7878/t/aider/v1'\nexport OPENAI_API_KEY='sk-real'\n" + kEnd,
       "", false},
      {"a line added", ".zshrc", "a\n" + std::string(kStart) + "export X=1\n" +
                                     posix_block("http://127.0.0.1:7878/v1").substr(std::string(kStart).size()),
       "", false},
      {"another address", ".profile", posix_block("http://example.test/v1"), "", false},
      {"line ends edited", ".config/fish/config.fish", "x\r\n" + std::string(kStart) + "set -gx OPENAI_API_BASE "
                                                       "'http://127.0.0.1:7878/v1'\r\nset -gx OPENAI_API_KEY 'hpfg-wbkej'\r\n" + kEnd,
       "", false},
  };
  for (const auto* table : {&cases, &edited}) {
    testkit::ScratchHome scratch;
    for (const auto& c : *table) write_file(scratch.home() / c.file, c.before);
    write_file(scratch.home() / ".bash_profile", posix_block("http://127.0.0.1:7878/v1"));  // not Aider's file

    const auto found = remove_earlier_shell_blocks();
    ASSERT_EQ(found.size(), table->size());
    for (const Case& c : *table) {
      SCOPED_TRACE(c.name);
      const auto it = std::find_if(found.begin(), found.end(),
                                   [&](const EarlierShellBlock& b) { return b.file == scratch.home() / c.file; });
      ASSERT_NE(it, found.end());
      EXPECT_EQ(it->removed, c.removed);
      EXPECT_EQ(read_file(scratch.home() / c.file), c.removed ? c.after : c.before);
    }
    EXPECT_EQ(read_file(scratch.home() / ".bash_profile"), posix_block("http://127.0.0.1:7878/v1"));

    // What is left is what Diagnostics names.
    std::set<fs::path> left;
    for (const auto& c : *table) {
      if (!c.removed) left.insert(scratch.home() / c.file);
    }
    const auto listed = files_with_earlier_shell_blocks();
    EXPECT_EQ(std::set<fs::path>(listed.begin(), listed.end()), left);
    EXPECT_EQ(remove_earlier_shell_blocks().size(), left.size());
  }
}

TEST(EarlierShellBlocks, ALinkedStartUpFileIsChangedWhereItLivesAndStaysALink) {
  testkit::ScratchHome scratch;
  const fs::path kept = scratch.home() / "dotfiles/bashrc";
  write_file(kept, "a\n\n" + posix_block("http://127.0.0.1:7878/t/aider/v1"));
  fs::create_symlink(kept, scratch.home() / ".bashrc");
  const auto found = remove_earlier_shell_blocks();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].removed);
  EXPECT_TRUE(fs::is_symlink(scratch.home() / ".bashrc"));
  EXPECT_EQ(read_file(kept), "a\n");
}

}  // namespace
}  // namespace vorn::connectors
