/*
 * Checks that a FileTransaction undoes its writes when it is destroyed without a commit and keeps
 * them after one. The transactions live in inner blocks, so the checks that follow run once the
 * destructor has finished.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "connectors/file_transaction.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::connectors {
namespace {

namespace fs = std::filesystem;

TEST(FileTransaction, RollbackPutsContentAbsenceAndLinksBack) {
  testkit::ScratchHome scratch;
  const auto existing = scratch.home() / "existing.json";
  // The parent folder does not exist yet either, so the write has to create it.
  const auto absent = scratch.home() / "new" / "absent.json";
  const auto target = scratch.home() / "target.json";
  const auto link = scratch.home() / "link.json";
  testkit::write_file(existing, "before");
  testkit::write_file(target, "target");
  fs::create_symlink(target, link);

  {
    FileTransaction t;
    ASSERT_TRUE(t.write(existing, "after"));
    // Rollback must return "before"; saving the state again at this second write would bring back
    // "after".
    ASSERT_TRUE(t.write(existing, "after again"));  // the first state is kept
    ASSERT_TRUE(t.write(absent, "created"));
    ASSERT_TRUE(t.write(link, "replaced"));
    EXPECT_EQ(testkit::read_file(existing), "after again");
    // Dropped without commit: everything goes back.
  }
  EXPECT_EQ(testkit::read_file(existing), "before");
  EXPECT_FALSE(fs::exists(absent));
  // Reading alone would also pass for a plain copy holding "target", so the link itself is
  // checked.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testkit::read_file(link), "target");
}

// A connect that made a file private (a real key went in) gives it back
// with the mode it had.
TEST(FileTransaction, RollbackPutsTheModeBack) {
  testkit::ScratchHome scratch;
  const auto file = scratch.home() / "shared.json";
  testkit::write_file(file, "before");
  // The mode is set explicitly because the one a new file gets depends on the umask.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  {
    FileTransaction t;
    ASSERT_TRUE(t.write_secret(file, "secret"));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
  }
  EXPECT_EQ(testkit::read_file(file), "before");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
}

TEST(FileTransaction, CommitKeepsTheNewFiles) {
  testkit::ScratchHome scratch;
  const auto file = scratch.home() / "f.json";
  {
    FileTransaction t;
    ASSERT_TRUE(t.write(file, "new"));
    t.commit();
  }
  EXPECT_EQ(testkit::read_file(file), "new");
}

}  // namespace
}  // namespace vorn::connectors
