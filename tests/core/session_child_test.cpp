#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/handed_secret.hpp"
#include "core/platform/process_scan.hpp"
#include "core/platform/session_child.hpp"
#include "core/platform/thread_with_stack.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/process_stat.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::core::platform {
namespace {

std::filesystem::path script(const testkit::TempDir& dir, const std::string& body) {
  const auto path = dir.path() / "child";
  testkit::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

bool running(pid_t pid) {
  const auto fields = testkit::process_stat_fields(pid);
  return !fields.empty() && fields[0] != "Z";
}

TEST(SessionChild, OwnSessionNoTerminalOnlyStandardDescriptors) {
  testkit::TempDir dir;
  const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC: must not reach the child
  ASSERT_GE(leaked, 3);
  auto child = SessionChild::spawn(script(dir, "exec sleep 30\n"));
  ::close(leaked);
  ASSERT_TRUE(child) << child.error().message();
  const pid_t pid = child->pid();
  ASSERT_TRUE(testkit::eventually([&] {
    return std::filesystem::exists("/proc/" + std::to_string(pid) + "/exe") &&
           std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename() == "sleep";
  }));
  const auto fields = testkit::process_stat_fields(pid);
  EXPECT_EQ(fields.at(3), std::to_string(pid)) << "session id";
  EXPECT_EQ(fields.at(4), "0") << "controlling terminal";
  // sleep may hold a locale file for a moment while it starts; a leaked
  // descriptor would stay.
  const auto descriptors = [&] {
    std::vector<std::string> fds;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
      fds.push_back(e.path().filename());
    }
    std::sort(fds.begin(), fds.end());
    return fds;
  };
  const std::vector<std::string> standard{"0", "1", "2"};
  EXPECT_TRUE(testkit::eventually([&] { return descriptors() == standard; }))
      << testing::PrintToString(descriptors());
  child->stop(std::chrono::seconds(5));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

TEST(SessionChild, StopKillsWhatIgnoresTheRequestAndReapsWhatEnded) {
  testkit::TempDir dir;
  struct Case {
    const char* name;
    const char* body;
    bool ends_first;
  };
  for (const Case& c : std::vector<Case>{{"ignores SIGTERM", "trap '' TERM\nexec sleep 30\n", false},
                                         {"ended long before", "exit 3\n", true}}) {
    SCOPED_TRACE(c.name);
    auto child = SessionChild::spawn(script(dir, c.body));
    ASSERT_TRUE(child);
    const pid_t pid = child->pid();
    if (c.ends_first) {
      ASSERT_TRUE(testkit::eventually([&] { return !running(pid); }));
    } else {
      ASSERT_TRUE(testkit::eventually([&] {
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename() == "sleep";
      }));
    }
    child->stop(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
  }
}

// However the process that started it ends (here SIGKILL, which runs no
// code of its), the child gets SIGTERM, as at a stop.
TEST(SessionChild, EndsWithTheProcessThatStartedIt) {
  testkit::TempDir dir;
  const auto told = dir.path() / "told";
  const auto program =
      script(dir, "trap 'echo TERM > \"" + told.string() + "\"; kill $!; exit 0' TERM\nsleep 30 &\nwait\n");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::close(ends[0]);
    auto child = SessionChild::spawn(program);
    const pid_t pid = child ? child->pid() : -1;
    (void)!::write(ends[1], &pid, sizeof pid);
    ::pause();
    ::_exit(0);
  }
  ::close(ends[1]);
  pid_t pid = -1;
  ASSERT_EQ(::read(ends[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  ::close(ends[0]);
  ASSERT_GT(pid, 0);
  // Its trap is set once the shell runs sleep.
  ASSERT_TRUE(testkit::eventually([&] { return !core::platform::child_processes(pid).empty(); }));
  ::kill(starter, SIGKILL);
  ::waitpid(starter, nullptr, 0);
  EXPECT_TRUE(testkit::eventually([&] { return !running(pid); }));
  EXPECT_EQ(testkit::read_file(told), "TERM\n");
}

// The daemon's output goes to the desktop's pipes; a GLib child watch may
// reap it before the stop at the exit, which then signals nothing.
TEST(SessionChild, StreamsGoWhereGivenAndAStopAfterItWasReapedIsHarmless) {
  testkit::TempDir dir;
  int out[2], err[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  auto child = SessionChild::spawn(script(dir, "echo to out\necho to err >&2\nexit 4\n"), {.streams = {out[1], err[1]}});
  ::close(out[1]);
  ::close(err[1]);
  ASSERT_TRUE(child) << child.error().message();
  const auto all = [](int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
  };
  EXPECT_EQ(all(out[0]), "to out\n");
  EXPECT_EQ(all(err[0]), "to err\n");
  int status = 0;
  ASSERT_EQ(::waitpid(child->pid(), &status, 0), child->pid());
  EXPECT_EQ(WEXITSTATUS(status), 4);
  const auto before = std::chrono::steady_clock::now();
  child->stop(std::chrono::seconds(5));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

// What the desktop starts its daemon with: arguments as given, a variable on
// top of the environment, and a secret on descriptor 3 alone, whatever
// number the pipe has here; the writing end stays ours.
TEST(SessionChild, ArgumentsEnvironmentAndAHandedDescriptorReachTheProgram) {
  testkit::TempDir dir;
  const auto told = dir.path() / "told";
  testkit::ScopedEnv replaced("VORN_TEST_SETTING", "ours");
  auto pipe = SecretPipe::open();
  ASSERT_TRUE(pipe);
  auto child = SessionChild::spawn(
      script(dir, "{ printf '%s|' \"$@\"; echo \"$VORN_TEST_SETTING\"; "
                  // dash keeps the script and saved streams at 10 and up.
                  "for n in 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; done; echo; "
                  "cat <&3; } >'" + told.string() + "'\n"),
      {.arguments = {"--upstream", "http://127.0.0.1:9/", "two words"},
       .handed = pipe->read_end.get(),
       .environment = {"VORN_TEST_SETTING=given"}});
  ASSERT_TRUE(child) << child.error().message();
  pipe->read_end.reset();
  ASSERT_TRUE(hand_secret(std::move(pipe->write_end), "vk-handed"));
  int status = 0;
  ASSERT_EQ(::waitpid(child->pid(), &status, 0), child->pid());
  EXPECT_EQ(testkit::read_file(told), "--upstream|http://127.0.0.1:9/|two words|given\n3 \nvk-handed");
  child->stop(std::chrono::seconds(5));
}

TEST(HandedSecret, IsReadUntilItsWriterClosesWithinItsLimits) {
  struct Case {
    const char* name;
    std::string written;
    bool close_writer;
    std::optional<std::string> taken;
  };
  for (const Case& c : std::vector<Case>{{"a key", "vk-abc\n", true, "vk-abc\n"},
                                         {"nothing written", "", true, ""},
                                         {"beyond the limit", std::string(65, 'k'), true, std::nullopt},
                                         {"a writer that never closes", "vk-abc", false, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    auto pipe = SecretPipe::open();
    ASSERT_TRUE(pipe);
    const int fd = pipe->read_end.release();
    UniqueFd kept;
    if (c.close_writer) {
      ASSERT_TRUE(hand_secret(std::move(pipe->write_end), c.written));
    } else {
      ASSERT_EQ(::write(pipe->write_end.get(), c.written.data(), c.written.size()), static_cast<ssize_t>(c.written.size()));
      kept = std::move(pipe->write_end);
    }
    const auto taken = take_handed_secret(fd, 64, std::chrono::milliseconds(c.close_writer ? 60'000 : 100));
    EXPECT_EQ(taken.has_value(), c.taken.has_value());
    if (taken && c.taken) {
      EXPECT_EQ(*taken, *c.taken);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed";
  }
  EXPECT_FALSE(take_handed_secret(-1, 64, std::chrono::milliseconds(100)));
}

TEST(SessionChild, MissingProgramFails) {
  EXPECT_FALSE(SessionChild::spawn("/nonexistent/vorn-daemon"));
}

TEST(OwnThread, RunsWithTheAskedStack) {
  std::size_t stack = 0;
  ASSERT_TRUE(run_on_own_thread(8 * 1024 * 1024, "context", [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }));
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace vorn::core::platform
