/*
 * Checks that the manifest lock keeps writers apart, that its stale warning appears only after a
 * writer died holding it, and that file replacement leaves whole files. Crashes and rival holders
 * are real: children are forked and killed with SIGKILL, so no cleanup code of theirs runs. Each
 * test that touches files works in its own scratch home, whose folder goes when the test or table
 * row ends.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "core/atomic_file.hpp"
#include "manifest/atomic_write.hpp"
#include "manifest/manifest_lock.hpp"
#include "manifest/manifest_store.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::manifest {
namespace {

using namespace std::chrono;
using testkit::ScratchHome;

// Holds the lock file with flock(1) in another process until killed; -o
// keeps the lock out of the sleeping child. Both are in a process group of
// their own and go together: a sleep left behind would hold the test's
// output open, and ctest waits for that.
class ForeignLockHolder {
 public:
  explicit ForeignLockHolder(const std::filesystem::path& lock_path) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::execlp("flock", "flock", "-x", "-o", lock_path.c_str(), "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);  // also here, so the group exists before any kill
    // Wait until the lock is really held.
    for (int i = 0; i < 200; ++i) {
      // The lock function adds ".lock" itself, so the stem is passed: "manifest.json.lock" gives
      // "manifest.json". A limit of 0 asks once without waiting, and a refusal means that flock
      // has the lock.
      auto probe = acquire_manifest_lock(lock_path.parent_path() / lock_path.stem(), 0ns);
      if (!probe) break;
      // Given back before the pause, or the probe itself would keep flock out. 200 rounds of 10 ms
      // give it about 2 s.
      probe->release();
      std::this_thread::sleep_for(10ms);
    }
  }
  ~ForeignLockHolder() { release(); }
  void release() {
    // Covers a failed fork and a second call: after an explicit release() the destructor finds -1
    // and does nothing.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The text uses the largest unit that fits, with a fraction if needed: 1500 ms reads "1.5s", while
// zero falls to nanoseconds.
TEST(ManifestLock, CompactDurations) {
  EXPECT_EQ(compact_duration(10s), "10s");
  EXPECT_EQ(compact_duration(25ms), "25ms");
  EXPECT_EQ(compact_duration(1500ms), "1.5s");
  EXPECT_EQ(compact_duration(0ns), "0ns");
}

TEST(ManifestLock, SecondHolderWaitsForRelease) {
  ScratchHome scratch;
  const auto target = scratch.vorn() / "manifest.json";
  auto first = acquire_manifest_lock(target, 1s);
  ASSERT_TRUE(first);
  // A second attempt in the same process is refused too, so the lock also keeps threads of one
  // program apart.
  auto refused = acquire_manifest_lock(target, 50ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "resource busy: could not acquire lock on " + target.string() + ".lock within 50ms");

  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    first->release();
  });
  // Starts while `first` is still held and must get the lock after about 100 ms, far below its 5 s
  // limit.
  auto second = acquire_manifest_lock(target, 5s);
  releaser.join();
  EXPECT_TRUE(second);
}

// Sets the file's times `ago` into the past.
void age(const std::filesystem::path& file, seconds ago) {
  const auto then = system_clock::now() - ago;
  // utimensat wants whole seconds and the rest in nanoseconds: 1000.25 s becomes 1000 and
  // 250000000.
  const auto since_epoch = then.time_since_epoch();
  const timespec at{static_cast<time_t>(duration_cast<seconds>(since_epoch).count()),
                    static_cast<long>(duration_cast<nanoseconds>(since_epoch % seconds(1)).count())};
  const timespec both[2] = {at, at};
  EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), both, 0), 0) << file;
}

// Takes the lock in a child that is then killed holding it.
void kill_a_writer_holding(const std::filesystem::path& target) {
  const pid_t child = ::fork();
  if (child == 0) {
    const auto held = acquire_manifest_lock(target, 5s);
    // SIGKILL ends the child before the guard's destructor can run, so the lock is dropped by the
    // kernel and not by an orderly release. If the lock was not obtained, the child exits with 1
    // and the parent's signal check fails.
    if (held) ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// The rows vary the age of the lock file and the way its last holder ended, to show that only the
// ending decides: old files left in order stay quiet, while a fresh one left by a killed writer
// warns.
TEST(ManifestLock, TheStaleWarningMeansAWriterEndedHoldingTheLock) {
  const std::string warning =
      "warning vorn_manifest::atomic: stale lock file detected; previous writer likely crashed (the lock will still "
      "serialize correctly)";
  struct Row {
    const char* name;
    // Lays out what the write finds; a thread it returns is joined after.
    std::function<std::jthread(const std::filesystem::path& target)> before;
    bool warned;
  };
  const Row rows[] = {
      {"a clean write 300 s ago",
       [](const auto& target) {
         // The guard is a temporary, gone at the end of this statement, so the lock is free again
         // when the file is aged.
         EXPECT_TRUE(acquire_manifest_lock(target, 1s));
         age(target.string() + ".lock", 300s);
         return std::jthread();
       },
       false},
      {"a lock file from before the mark, a day old",
       [](const auto& target) {
         // An empty file carries no trace of a holder, so even a day's age must not raise the
         // warning.
         testkit::write_file(target.string() + ".lock", "");
         age(target.string() + ".lock", 24h);
         return std::jthread();
       },
       false},
      {"a writer still holding it that then releases",
       [](const auto& target) {
         auto held = acquire_manifest_lock(target, 1s);
         EXPECT_TRUE(held);
         // The guard moves into the thread, which keeps the lock for 100 ms while the test's own
         // attempt waits. The lambda is mutable because release() changes the guard.
         return std::jthread([guard = std::move(held)]() mutable {
           std::this_thread::sleep_for(100ms);
           if (guard) guard->release();
         });
       },
       false},
      {"a writer killed holding it, just now",
       [](const auto& target) {
         kill_a_writer_holding(target);
         return std::jthread();
       },
       true},
      {"a writer killed holding it, 300 s ago",
       [](const auto& target) {
         kill_a_writer_holding(target);
         age(target.string() + ".lock", 300s);
         return std::jthread();
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchHome scratch;
    const auto target = scratch.vorn() / "manifest.json";
    testkit::LogCapture logs;
    // Declared after the scratch folder and the log capture, so it is destroyed, and its thread
    // joined, before either of them goes.
    std::jthread releaser = row.before(target);
    ASSERT_TRUE(acquire_manifest_lock(target, 10s));
    EXPECT_EQ(logs.count(warning + " path=" + target.string() + ".lock"), row.warned ? 1u : 0u)
        << testing::PrintToString(logs.lines());
    // That write ended in order: the next one has nothing to say.
    ASSERT_TRUE(acquire_manifest_lock(target, 10s));
    // Counts over both attempts, so the total must stay as it was after the first.
    EXPECT_EQ(logs.count(warning), row.warned ? 1u : 0u);
  }
}

TEST(ManifestStore, SaveBlockedByAnotherProcessIsBusyThenSucceeds) {
  ScratchHome scratch;
  FileManifestStore store(scratch.vorn() / "manifest.json", scratch.vorn() / "backups");
  const auto lock_path = scratch.vorn() / "manifest.json.lock";
  // Also creates the folder, so that flock finds both when it opens the file.
  testkit::write_file(lock_path, "");
  ForeignLockHolder holder(lock_path);

  const auto started = steady_clock::now();
  auto blocked = store.save(Manifest{});
  ASSERT_FALSE(blocked);
  // The save gives up after 10 s; the bound of 9 s leaves room for timing differences yet still
  // shows that it waited. The holder's sleep of 60 s lasts well beyond that.
  EXPECT_GE(steady_clock::now() - started, 9s);
  EXPECT_EQ(blocked.error().kind(), core::CoreError::Kind::Busy);
  EXPECT_EQ(blocked.error().message(),
            "resource busy: could not acquire lock on " + lock_path.string() + " within 10s");
  // The refused save must not have written anything.
  EXPECT_FALSE(std::filesystem::exists(scratch.vorn() / "manifest.json"));

  holder.release();
  EXPECT_TRUE(store.save(Manifest{}));
}

TEST(AtomicWrite, CreatesFoldersKeepsModesAndReplacesLinks) {
  ScratchHome scratch;
  const auto nested = scratch.home() / "a" / "b" / "settings.json";
  ASSERT_TRUE(write_config_atomic(nested, "one"));
  EXPECT_EQ(testkit::read_file(nested), "one");

  std::filesystem::permissions(nested, std::filesystem::perms(0640));
  // No mode is passed, so 0640 can only come from the file being replaced.
  ASSERT_TRUE(write_config_atomic(nested, "two"));
  EXPECT_EQ(testkit::file_mode(nested), 0640u);

  // Here there is no earlier file, and the mode passed in must apply exactly.
  ASSERT_TRUE(write_config_atomic(scratch.home() / "secret.json", "k", 0600));
  EXPECT_EQ(testkit::file_mode(scratch.home() / "secret.json"), 0600u);

  const auto real = scratch.home() / "real.json";
  const auto link = scratch.home() / "link.json";
  testkit::write_file(real, "original");
  std::filesystem::create_symlink(real, link);
  // The new file takes the place of the link itself; the file it pointed to keeps "original".
  ASSERT_TRUE(write_file_atomic(link, "new"));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testkit::read_file(link), "new");
  EXPECT_EQ(testkit::read_file(real), "original");
}

TEST(AtomicWrite, FailedRenameLeavesNoTemporaryFile) {
  ScratchHome scratch;
  const auto folder_target = scratch.home() / "dir";
  std::filesystem::create_directories(folder_target / "inside");  // rename over a non-empty folder fails
  auto failed = write_config_atomic(folder_target, "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), core::CoreError::Kind::Io);
  // Looks beside the target, in its parent folder, for a leftover temporary file.
  for (const auto& e : std::filesystem::directory_iterator(scratch.home())) {
    EXPECT_FALSE(core::is_temp_file_name(e.path().filename().string())) << e.path();
  }
  auto bare = write_config_atomic("/", "x");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message(), "io: config path has no parent");
}

TEST(AtomicWrite, KilledWriterLeavesOldOrNewNeverTorn) {
  ScratchHome scratch;
  const auto target = scratch.home() / "manifest.json";
  // Both contents are 4 MiB, so a write takes long enough to be hit by the kill. A cut file shows
  // in its size and a mixed one in its letters.
  const std::string old_content(4 * 1024 * 1024, 'o');
  const std::string new_content(4 * 1024 * 1024, 'n');
  for (int round = 0; round < 8; ++round) {
    testkit::write_file(target, old_content);
    const pid_t child = ::fork();
    if (child == 0) {
      // The child loops until it is killed, so it does not return into the test runner as a second
      // copy.
      for (;;) {
        (void)write_file_atomic(target, new_content);
        (void)write_file_atomic(target, old_content);
      }
    }
    // The kill comes at 5, 12, 19 and so on up to 54 ms, to catch the writer at different points.
    std::this_thread::sleep_for(milliseconds(5 + round * 7));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string seen = testkit::read_file(target);
    // The child alternates between the contents, so either one is right; a missing, short or mixed
    // file is not.
    EXPECT_TRUE(seen == old_content || seen == new_content) << "round " << round << " size " << seen.size();
  }
}

}  // namespace
}  // namespace vorn::manifest
