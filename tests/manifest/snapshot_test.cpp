/*
 * Checks that a snapshot of a tool's config file can be restored to the state it recorded:
 * content, mode, symlink or absence. A test takes a snapshot through the fixture, changes the file
 * as a user or a connect would, then calls restore and looks at the result. Beside the snapshot
 * lie sidecar files, `.sha256` for the content and `.symlink-meta` for a link, and several tests
 * alter these to see when restore refuses. Restore is given only the tool name and the path, so it
 * has to find the right snapshot itself.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/file_read.hpp"
#include "core/hex.hpp"
#include "manifest/manifest_store.hpp"
#include "manifest/snapshots.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::manifest {
namespace {

namespace fs = std::filesystem;
using core::CoreError;
using testkit::read_file;
using testkit::write_file;

// Member order matters: the store and tool_file are initialized from scratch, so it must be
// declared first, and it is also destroyed last. GoogleTest builds a new fixture for each test, so
// no snapshots carry over.
class SnapshotTest : public ::testing::Test {
 protected:
  testkit::ScratchHome scratch;
  FileManifestStore store{scratch.vorn() / "manifest.json", scratch.vorn() / "backups"};
  fs::path tool_file = scratch.home() / ".tool" / "settings.json";

  // Uses EXPECT because ASSERT cannot return from a function that has a result. On failure the
  // test is marked failed and goes on with an empty path.
  fs::path snap(const fs::path& path, std::string_view tool = "tool") {
    auto taken = store.snapshot(tool, path);
    EXPECT_TRUE(taken) << taken.error().message();
    return taken ? *taken : fs::path();
  }
};

TEST_F(SnapshotTest, RegularFileRoundTripWithPrivateSidecars) {
  write_file(tool_file, "{\"a\":1}\n");
  const auto snapshot = snap(tool_file);
  EXPECT_EQ(snapshot.parent_path(), scratch.vorn() / "backups" / "tool");
  // The name is a time ending in Z, a dash and the original file name, so the tool's folder shows
  // which file a snapshot belongs to.
  EXPECT_TRUE(snapshot.filename().string().ends_with("Z-settings.json"));
  EXPECT_EQ(read_file(snapshot.string() + ".sha256"), core::sha256_hex("{\"a\":1}\n"));
  EXPECT_EQ(testkit::file_mode(snapshot), 0600u);
  EXPECT_EQ(testkit::file_mode(snapshot.parent_path()), 0700u);

  write_file(tool_file, "changed");
  ASSERT_TRUE(store.restore("tool", tool_file));
  EXPECT_EQ(read_file(tool_file), "{\"a\":1}\n");
  // A restore does not use up its snapshot, so a repeated call finds the same one.
  ASSERT_TRUE(store.restore("tool", tool_file));  // restoring twice is the same
  EXPECT_EQ(read_file(tool_file), "{\"a\":1}\n");
}

TEST_F(SnapshotTest, RestoreGivesTheFileItsModeBack) {
  struct ModeCase {
    std::string name;
    mode_t original;
    mode_t meanwhile;  // as a connect left it
  };
  // Both directions are covered: restore must widen 0600 back to 0644 as well as narrow 0644 to
  // 0600. The snapshot itself is 0600 in each case, so its own mode cannot serve as the record of
  // the original.
  const std::vector<ModeCase> cases = {
      {"shared file made private", 0644, 0600},
      {"private file made shared", 0600, 0644},
      {"group-readable file", 0640, 0600},
      {"executable script", 0755, 0644},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = scratch.home() / ".tool" / (c.name + ".json");
    write_file(file, "{\"mine\":true}\n");
    // Set explicitly, so that the mode does not depend on the umask or on how write_file creates
    // files.
    ASSERT_EQ(::chmod(file.c_str(), c.original), 0);
    const auto snapshot = snap(file);
    EXPECT_EQ(testkit::file_mode(snapshot), 0600u);
    write_file(file, "wired");
    ASSERT_EQ(::chmod(file.c_str(), c.meanwhile), 0);
    ASSERT_TRUE(store.restore("tool", file));
    EXPECT_EQ(read_file(file), "{\"mine\":true}\n");
    EXPECT_EQ(testkit::file_mode(file), static_cast<unsigned>(c.original));
  }
}

TEST_F(SnapshotTest, AbsentFileAndDanglingLinkRestoreToNothing) {
  const auto marker = snap(tool_file);
  // With no file to copy, the snapshot is a marker ending in `.absent`. Restoring from it deletes
  // whatever the tool has created since.
  EXPECT_TRUE(marker.string().ends_with("-settings.json.absent"));
  write_file(tool_file, "created by the tool");
  ASSERT_TRUE(store.restore("tool", tool_file));
  EXPECT_FALSE(fs::exists(tool_file));
  ASSERT_TRUE(store.restore("tool", tool_file));  // already gone is fine

  const auto dangling = scratch.home() / "dangling.json";
  fs::create_symlink(scratch.home() / "nowhere.json", dangling);
  EXPECT_TRUE(snap(dangling).string().ends_with(".absent"));
  ASSERT_TRUE(store.restore("tool", dangling));
  // symlink_status looks at the link itself. A plain exists(dangling) follows the link to the
  // missing target and would be false even if the link were still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dangling)));
}

TEST_F(SnapshotTest, SymlinksAreRecreatedWithTheirRecordedTarget) {
  struct Case {
    const char* name;
    bool relative;
  };
  for (const auto& c : {Case{"absolute", false}, Case{"relative", true}}) {
    const auto folder = scratch.home() / c.name;
    const auto real = folder / "real" / "settings.json";
    const auto link = folder / "link" / "settings.json";
    write_file(real, "linked content");
    fs::create_directories(link.parent_path());
    // The relative text is resolved from the link's own folder: `link/../real/settings.json` is
    // `real/settings.json`. The sidecar must hold the text as written, not the resolved path, or a
    // relative link would come back absolute.
    const fs::path target_text = c.relative ? fs::path("../real/settings.json") : real;
    fs::create_symlink(target_text, link);
    const auto snapshot = snap(link, c.name);
    EXPECT_EQ(read_file(snapshot.string() + ".symlink-meta"),
              "{\"link_target\":\"" + target_text.string() + "\"}");

    // The user replaces the link by a plain file and edits the target.
    fs::remove(link);
    write_file(link, "plain");
    write_file(real, "edited");
    ASSERT_TRUE(store.restore(c.name, link)) << c.name;
    EXPECT_TRUE(fs::is_symlink(link)) << c.name;
    EXPECT_EQ(fs::read_symlink(link), target_text) << c.name;
    // The restore covers two places: the link is made again, and the content recorded through it
    // goes back into the file it points to.
    EXPECT_EQ(read_file(real), "linked content") << c.name;
  }
}

TEST_F(SnapshotTest, VerificationTable) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& snapshot)> tamper;
    bool restores;
  };
  // The hash comparison is case-sensitive but tolerates a trailing line break. A snapshot whose
  // sidecar is missing altogether is restored without a comparison, whereas a sidecar that does
  // not match stops the restore.
  const std::vector<Case> cases = {
      {"edited snapshot", [](const fs::path& s) { write_file(s, "tampered"); }, false},
      {"upper-case sidecar",
       [](const fs::path& s) {
         std::string h = read_file(s.string() + ".sha256");
         // toupper is undefined for negative values other than EOF, hence the cast to unsigned
         // char. Digits stay as they are; only the letters a to f change.
         for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         write_file(s.string() + ".sha256", h);
       },
       false},
      {"sidecar with line break",
       [](const fs::path& s) { write_file(s.string() + ".sha256", read_file(s.string() + ".sha256") + "\n"); }, true},
      {"legacy snapshot without sidecar", [](const fs::path& s) { fs::remove(s.string() + ".sha256"); }, true},
  };
  for (const auto& c : cases) {
    const auto file = scratch.home() / c.name / "config.json";
    write_file(file, "original");
    const auto snapshot = snap(file, c.name);
    c.tamper(snapshot);
    write_file(file, "current");
    auto restored = store.restore(c.name, file);
    EXPECT_EQ(restored.has_value(), c.restores) << c.name;
    if (c.restores) {
      EXPECT_EQ(read_file(file), "original") << c.name;
    } else {
      EXPECT_EQ(restored.error().kind(), CoreError::Kind::Drift) << c.name;
      // The error names the snapshot, not the config file, since it is the snapshot that no longer
      // matches its hash.
      EXPECT_EQ(restored.error().path(), snapshot) << c.name;
      // Verification has to come before the first write to the target, so that a refused restore
      // leaves the current content in place.
      EXPECT_EQ(read_file(file), "current") << c.name;
    }
  }
}

TEST_F(SnapshotTest, SeriesArePerPath) {
  const auto first = scratch.home() / "productA" / "settings.json";
  const auto second = scratch.home() / "productB" / "settings.json";
  // Its snapshot name also ends in `-settings.json`, so matching by that suffix alone would take
  // it for a snapshot of the first file. It is snapshotted last, which would make it the newest
  // match and put X where A belongs.
  const auto lookalike = scratch.home() / "productA" / "x-settings.json";
  write_file(first, "A");
  write_file(second, "B");
  write_file(lookalike, "X");
  // All in one millisecond as far as the names go: none replaces another.
  const auto a = snap(first), b = snap(second), x = snap(lookalike);
  // Both files are called settings.json and share one tool folder, so the name must also depend on
  // something other than the base name and the tool.
  EXPECT_NE(a, b);
  for (const auto& f : {first, second, lookalike}) write_file(f, "changed");
  ASSERT_TRUE(store.restore("tool", first));
  ASSERT_TRUE(store.restore("tool", second));
  ASSERT_TRUE(store.restore("tool", lookalike));
  EXPECT_EQ(read_file(first), "A");
  EXPECT_EQ(read_file(second), "B");
  EXPECT_EQ(read_file(lookalike), "X");
}

TEST_F(SnapshotTest, SecondSnapshotInOneMillisecondIsKeptAndNewest) {
  write_file(tool_file, "one");
  const auto first = snap(tool_file);
  write_file(tool_file, "two");
  const auto second = snap(tool_file);
  EXPECT_NE(first, second);
  EXPECT_EQ(read_file(first), "one");
  auto latest = latest_snapshot(scratch.vorn() / "backups", "tool", tool_file);
  // Two levels are checked: the outer result for an error, the inner one for whether a snapshot
  // was found. If both names carry the same time, the later one must still sort as newest.
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ(**latest, second);
}

TEST_F(SnapshotTest, SizeCapAndMissingBackup) {
  // The cap is inclusive: a file of exactly kStoreReadCap bytes is accepted, one byte more is
  // refused.
  write_file(tool_file, std::string(core::kStoreReadCap, 'x'));
  snap(tool_file);
  write_file(tool_file, std::string(core::kStoreReadCap + 1, 'x'));
  auto refused = store.snapshot("big", tool_file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::ConfigParse);
  // The size is judged before anything is created, so a refused snapshot leaves no empty folder
  // for the tool.
  EXPECT_FALSE(fs::exists(scratch.vorn() / "backups" / "big"));

  // Needs a tool name of its own, because `tool` already has a snapshot of this path from above.
  auto missing = store.restore("never", tool_file);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "backup missing for never");
}

TEST_F(SnapshotTest, BrokenSymlinkMetaIsRefused) {
  write_file(tool_file, "x");
  const auto snapshot = snap(tool_file);
  // The snapshot is of a regular file, but a sidecar with this name makes restore treat it as a
  // link. Valid JSON without `link_target` must end in an error, not in a fallback to restoring a
  // plain file.
  write_file(snapshot.string() + ".symlink-meta", "{\"other\":1}");
  auto restored = store.restore("tool", tool_file);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message(), "config parse error in " + snapshot.string() +
                                            ".symlink-meta: symlink-meta sidecar missing `link_target` field");
}

}  // namespace
}  // namespace vorn::manifest
