/*
 * Checks on real files in a scratch home which abandoned temporary files get deleted and which
 * must stay. The first two tests call remove_stale_temp_files with a sixty-second age limit,
 * varying the name in one and using just-made entries in the other. The last goes through
 * replace_file_atomically, which has to clear the leftover of its own target and keep its
 * neighbours.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/atomic_file.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::core {
namespace {

using testkit::ScratchHome;
namespace fs = std::filesystem;

// Sixteen lower-case hex digits, the one tail length accepted: the fifteen- and seventeen-digit
// cases are refused.
constexpr const char* kDigits = "0123456789abcdef";

// The time is set back after the write, because writing would set it to now. An hour is far past
// the sixty-second limit, so age never protects these files.
void write_old_file(const fs::path& path) {
  testkit::write_file(path, "partial");
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// Sorted because directory_iterator promises no order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TempFiles, OnlyOurExactPatternIsRemoved) {
  struct Case {
    const char* name;
    std::string file;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"config temp", std::string(".settings.json.vorn-tmp.") + kDigits, true},
      {"manifest temp", std::string(".manifest.json.vorn-tmp.") + kDigits, true},
      {"user file", "settings.json", false},
      {"older config pattern", ".vorn-config.123.tmp", false},
      {"generic tmp", ".tmpAbC123", false},
      {"no leading dot", std::string("settings.json.vorn-tmp.") + kDigits, false},
      {"no target name", std::string(".vorn-tmp.") + kDigits, false},
      {"upper-case digit", ".a.vorn-tmp.0123456789abcdeF", false},
      {"fifteen digits", ".a.vorn-tmp.0123456789abcde", false},
      {"seventeen digits", ".a.vorn-tmp.0123456789abcdef0", false},
      {"suffix after digits", std::string(".a.vorn-tmp.") + kDigits + ".bak", false},
      {"other marker", std::string(".a.vorn-tmq.") + kDigits, false},
  };
  ScratchHome scratch;
  const fs::path folder = scratch.home() / "tool";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, since the loop ends by removing it; each file is thus judged alone.
    fs::create_directories(folder);
    write_old_file(folder / c.file);
    EXPECT_EQ(is_temp_file_name(c.file), c.removed);
    ASSERT_TRUE(remove_stale_temp_files(folder, std::chrono::seconds(60)));
    EXPECT_EQ(fs::exists(folder / c.file), !c.removed);
    fs::remove_all(folder);
  }
}

TEST(TempFiles, RecentTempFilesFoldersAndMissingFoldersAreLeftAlone) {
  ScratchHome scratch;
  const fs::path folder = scratch.home() / "tool";
  const std::string fresh = std::string(".a.vorn-tmp.") + kDigits;
  const std::string directory = std::string(".b.vorn-tmp.") + kDigits;
  fs::create_directories(folder / directory);
  testkit::write_file(folder / fresh, "in progress");
  ASSERT_TRUE(remove_stale_temp_files(folder, std::chrono::seconds(60)));
  EXPECT_TRUE(fs::exists(folder / fresh));
  EXPECT_TRUE(fs::is_directory(folder / directory));
  // A folder that does not exist is a success with nothing to do.
  EXPECT_TRUE(remove_stale_temp_files(scratch.home() / "missing", std::chrono::seconds(60)));
}

TEST(TempFiles, WritingAFileRemovesOnlyItsOwnLeftovers) {
  ScratchHome scratch;
  const fs::path folder = scratch.home() / "tool";
  fs::create_directories(folder);
  const std::string own = std::string(".settings.json.vorn-tmp.") + kDigits;
  const std::string other = std::string(".other.json.vorn-tmp.") + kDigits;
  // Neither leftover is backdated, so age cannot be what tells them apart; the target name inside
  // each must.
  testkit::write_file(folder / own, "left by a killed write");
  testkit::write_file(folder / other, "another file's write");
  testkit::write_file(folder / ".settings.json.bak", "user's");

  AtomicWriteOptions options;
  ASSERT_TRUE(replace_file_atomically(folder / "settings.json", "{}", options));
  // In byte order, '.' sorts before 's'. The full list also shows that the write left no temporary
  // file of its own.
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{".other.json.vorn-tmp.0123456789abcdef", ".settings.json.bak",
                                                        "settings.json"}));
  EXPECT_EQ(testkit::read_file(folder / "settings.json"), "{}");
}

}  // namespace
}  // namespace vorn::core
