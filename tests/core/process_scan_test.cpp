#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/platform/process_command.hpp"
#include "core/platform/process_scan.hpp"
#include "tests/kit/not_a_file.hpp"
#include "tests/kit/process_stat.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::core::platform {
namespace {

namespace fs = std::filesystem;

constexpr pid_t kParent = 100;

// A folder laid out like /proc: process 1 (no child of ours) and the row's
// process 42.
TEST(ChildProcesses, AProcessThatEndsOrCannotBeReadIsNoChildAndNothingThrowsOrWaits) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& process)> lay_out;
    bool child;
  };
  const auto stat = [](std::string line) {
    return [line](const fs::path& process) { testkit::write_file(process / "stat", line); };
  };
  const auto not_a_file = [](testkit::NotAFile kind) {
    return [kind](const fs::path& process) { testkit::place_not_a_file(process / "stat", kind, ""); };
  };
  const Row rows[] = {
      {"a child", stat("42 (sh) S 100 42 42 0 -1 4194560\n"), true},
      {"an ended child not yet reaped", stat("42 (sh) Z 100 42 42 0 -1\n"), true},
      {"a name holding ') '", stat("42 (a) S 7) S 100 42 42 0\n"), true},
      {"a name that looks like a parent", stat("42 (x) S 100) S 7 42 42 0\n"), false},
      {"another parent's", stat("42 (sh) S 7 42 42 0 -1\n"), false},
      {"no parent field", stat("42 (sh) S\n"), false},
      {"ended after the listing", [](const fs::path& process) { fs::create_directories(process); }, false},
      // Opens, then the read fails, as it does for a process reaped between
      // the open and the read (ESRCH).
      {"a read that fails after the open", not_a_file(testkit::NotAFile::Folder), false},
      {"a FIFO", not_a_file(testkit::NotAFile::Fifo), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testkit::TempDir proc;
    testkit::write_file(proc.path() / "1" / "stat", "1 (init) S 0 1 1 0 -1\n");
    testkit::write_file(proc.path() / "self" / "stat", "42 (sh) S 100 42 42 0 -1\n");  // not a process folder
    fs::create_directories(proc.path() / "42");
    row.lay_out(proc.path() / "42");

    std::optional<std::vector<pid_t>> children;
    std::string thrown;
    const auto scan = [&] {
      try {
        children = child_processes(kParent, proc.path());
      } catch (const std::exception& e) {
        thrown = e.what();
      }
    };
    ASSERT_TRUE(testkit::returns(scan, proc.path() / "42" / "stat"));
    EXPECT_EQ(thrown, "");
    ASSERT_TRUE(children.has_value());
    EXPECT_EQ(*children, row.child ? std::vector<pid_t>{42} : std::vector<pid_t>{});
  }
}

// The test kit's reading of a process's stat line, on which the tests that
// wait for a process to end rely.
TEST(ProcessStatFields, OfARunningProcessAndOfOneReaped) {
  const auto own = testkit::process_stat_fields(::getpid());
  ASSERT_GE(own.size(), 4u);
  EXPECT_EQ(own[0], "R");
  EXPECT_EQ(own[1], std::to_string(::getppid()));

  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(testkit::process_stat_fields(child).empty());
}

}  // namespace
}  // namespace vorn::core::platform

namespace vorn::core::platform {
namespace {

namespace fs = std::filesystem;

// A process of ours reads as its program and arguments, a key scrubbed to
// "xxx" included; another account's, or one without a command line, does
// not read at all.
TEST(ProcessCommand, OnlyOurOwnProcessesReadAsTheirProgramAndArguments) {
  testkit::TempDir proc;
  const auto lay_out = [&](pid_t pid, uid_t uid, const std::string& cmdline) {
    const fs::path process = proc.path() / std::to_string(pid);
    testkit::write_file(process / "status", "Name:\tvorn-daemon\nUid:\t" + std::to_string(uid) + "\t" +
                                                std::to_string(uid) + "\t" + std::to_string(uid) + "\t" +
                                                std::to_string(uid) + "\n");
    testkit::write_file(process / "cmdline", cmdline);
    fs::create_symlink("/opt/vorn/vorn-daemon (deleted)", process / "exe");
  };
  const std::string ours_line = std::string("/opt/vorn/vorn-daemon\0--upstream\0http://127.0.0.1:9\0--api-key\0xxx\0", 66);
  lay_out(41, ::geteuid(), ours_line);
  lay_out(42, ::geteuid() + 1, ours_line);
  lay_out(43, ::geteuid(), "");
  lay_out(44, ::geteuid(), std::string("/opt/vorn/vorn-daemon\0--port\0" "7878", 33));

  const auto ours = process_command(41, proc.path());
  ASSERT_TRUE(ours) << ours.error().message();
  EXPECT_EQ(ours->program, "/opt/vorn/vorn-daemon");
  EXPECT_EQ(ours->arguments,
            (std::vector<std::string>{"/opt/vorn/vorn-daemon", "--upstream", "http://127.0.0.1:9", "--api-key", "xxx"}));
  EXPECT_FALSE(process_command(42, proc.path())) << "another account's";
  EXPECT_FALSE(process_command(43, proc.path())) << "no command line";
  EXPECT_FALSE(process_command(45, proc.path())) << "gone";
  const auto unended = process_command(44, proc.path());
  ASSERT_TRUE(unended);
  EXPECT_EQ(unended->arguments, (std::vector<std::string>{"/opt/vorn/vorn-daemon", "--port", "7878"}));

  // The real /proc: this test itself.
  const auto self = process_command(::getpid());
  ASSERT_TRUE(self) << self.error().message();
  EXPECT_EQ(self->program, fs::read_symlink("/proc/self/exe"));
  EXPECT_FALSE(self->arguments.empty());
}

}  // namespace
}  // namespace vorn::core::platform
