// The daemon the desktop keeps running: the set-up's probe and start, the
// waits before a daemon that ended is started again, giving up and the
// user's "Start again", on a manual clock against scripted processes; then
// the real launcher's processes, their output and how they ended.
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <gtest/gtest.h>

#include "desktop/shell/daemon_launcher.hpp"
#include "desktop/shell/daemon_output.hpp"
#include "desktop/shell/daemon_supervisor.hpp"
#include "desktop/shell/service_notice.hpp"
#include "desktop/shell/terminal_escapes.hpp"
#include "core/platform/handed_secret.hpp"
#include "core/platform/process_scan.hpp"
#include "tests/desktop/background/manual_scheduler.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/developer_words.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::shell {
namespace {

using namespace std::chrono_literals;
using background::ManualScheduler;
using State = runtime::ServiceReport::State;

std::filesystem::path executable(const testkit::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir.path() / name;
  testkit::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// The log's lines above DEBUG.
std::vector<std::string> said(const testkit::LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& line : log.lines()) {
    if (!line.starts_with("debug")) lines.push_back(line);
  }
  return lines;
}

TEST(DaemonSupervisor, FindsStartsOrExplainsAtSetUp) {
  testkit::TempDir dir;
  executable(dir, "vorn-daemon", "exec sleep 30\n");
  std::filesystem::create_directories(dir.path() / "folder" / "vorn-daemon");
  struct Case {
    const char* name;
    PortListener listener;
    std::optional<std::filesystem::path> own;
    std::string line;
    bool started;
  };
  const std::string in_dir = (dir.path() / "vorn-daemon").string();
  const PortListener nothing;
  const std::vector<Case> cases{
      {"a listener of ours", {true, ::geteuid()}, dir.path() / "vorn-desktop",
       "info vorn_desktop: daemon already listening on 127.0.0.1:7878", false},
      {"a listener whose owner is unknown", {true}, dir.path() / "vorn-desktop",
       "info vorn_desktop: daemon already listening on 127.0.0.1:7878", false},
      // Nothing is started or sent there, and the user is told why.
      {"another account's listener", {true, ::geteuid() + 1}, dir.path() / "vorn-desktop",
       "warning vorn_desktop: refusing to contact 127.0.0.1:7878: it is held by another account (uid " +
           std::to_string(::geteuid() + 1) + "), so the daemon cannot start there",
       false},
      {"own path unknown", nothing, std::nullopt,
       "warning vorn_desktop: could not find this program's own path to locate vorn-daemon", false},
      {"copied alone", nothing, dir.path() / "alone" / "vorn-desktop",
       "warning vorn_desktop: bundled vorn-daemon not found; daemon will not start path=" +
           (dir.path() / "alone" / "vorn-daemon").string(),
       false},
      {"a folder in its place", nothing, dir.path() / "folder" / "vorn-desktop",
       "warning vorn_desktop: failed to start vorn-daemon error=", false},
      {"started", nothing, dir.path() / "vorn-desktop", "info vorn_desktop: started bundled vorn-daemon pid=", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::LogCapture log;
    ManualScheduler scheduler;
    DaemonSupervisor supervisor(
        std::make_unique<DaemonLauncher>(
            DaemonLauncher::Options{[&] { return c.listener; }, [&] { return c.own; }, 2000ms}),
        scheduler);
    supervisor.start({});
    EXPECT_EQ(supervisor.started_at_set_up(), c.started);
    // Without its process the daemon found cannot be watched; nothing is
    // started in its place, nor where none could be started.
    EXPECT_EQ(supervisor.report().state, c.started ? State::Running : State::NotWatched);
    const auto lines = said(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, c.line.size()), c.line);
    if (c.started) {
      EXPECT_NE(lines[0].find("path=" + in_dir), std::string::npos);
    }
    supervisor.stop();
    EXPECT_EQ(log.count("stopped in-session vorn-daemon on app exit"), c.started ? 1u : 0u);
    EXPECT_FALSE(scheduler.next_due());
  }
}

// Processes as a test scripts them: who listens, whether a start works, and
// the ends the test reports.
class ScriptedDaemons final : public DaemonProcesses {
 public:
  struct Shared {
    std::vector<PortListener> probes;  // answered in turn; nothing listens after
    bool starts = true;
    int started = 0;
    std::vector<pid_t> watched;
    int stopped = 0;
    Ended ended;
  };

  explicit ScriptedDaemons(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  PortListener probe() override {
    if (shared_->probes.empty()) return {};
    auto next = shared_->probes.front();
    shared_->probes.erase(shared_->probes.begin());
    return next;
  }
  bool start(Ended ended) override {
    if (!shared_->starts) return false;
    ++shared_->started;
    shared_->ended = std::move(ended);
    return true;
  }
  bool watch(pid_t pid, Ended ended) override {
    shared_->watched.push_back(pid);
    shared_->ended = std::move(ended);
    return true;
  }
  void stop() override {
    ++shared_->stopped;
    shared_->ended = nullptr;
  }
  std::vector<std::string> last_lines() const override { return {"Error: address in use"}; }

 private:
  std::shared_ptr<Shared> shared_;
};

class Supervision : public ::testing::Test {
 protected:
  Supervision() : supervisor(std::make_unique<ScriptedDaemons>(daemons), scheduler) {}

  void start() {
    supervisor.start({.starting = [this] { ++starting; },
                      .changed = [this](const runtime::ServiceReport& r) { states.push_back(r.state); },
                      .gave_up = [this](const runtime::ServiceReport& r) { gave_up.push_back(r); }});
  }
  // The running daemon ends with `status` after running `ran`.
  void end(int status, std::chrono::milliseconds ran = 0ms) {
    scheduler.advance(ran);
    ASSERT_TRUE(daemons->ended);
    std::exchange(daemons->ended, nullptr)({4321, status});
  }
  // The wait before the next start, which is then made.
  std::optional<std::chrono::milliseconds> next_wait() {
    const auto due = scheduler.next_due();
    if (!due) return std::nullopt;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - scheduler.now());
    scheduler.run_next();
    return wait;
  }

  testkit::LogCapture log;
  ManualScheduler scheduler;
  std::shared_ptr<ScriptedDaemons::Shared> daemons = std::make_shared<ScriptedDaemons::Shared>();
  DaemonSupervisor supervisor;
  int starting = 0;
  std::vector<State> states;
  std::vector<runtime::ServiceReport> gave_up;
};

constexpr int kExit1 = 1 << 8;  // a wait status: exit status 1

TEST_F(Supervision, AnEndedDaemonComesBackAfterGrowingWaitsUntilTheFifthEndInTwoMinutes) {
  start();
  ASSERT_EQ(daemons->started, 1);
  EXPECT_EQ(starting, 1);
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < 4; ++i) {
    end(kExit1);
    waits.push_back(next_wait().value_or(0ms));
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s}));
  EXPECT_EQ(daemons->started, 5);
  EXPECT_EQ(starting, 5);
  EXPECT_TRUE(gave_up.empty());
  end(SIGSEGV);
  EXPECT_FALSE(scheduler.next_due()) << "nothing is started any more";
  ASSERT_EQ(gave_up.size(), 1u);
  EXPECT_EQ(gave_up[0].recent_ends, 5u);
  EXPECT_EQ(gave_up[0].last_lines, std::vector<std::string>{"Error: address in use"});
  EXPECT_EQ(supervisor.report().state, State::KeepsStopping);
  EXPECT_EQ(log.count("warning vorn_desktop: vorn-daemon ended unasked pid=4321 status=1"), 4u);
  EXPECT_EQ(log.count("warning vorn_desktop: vorn-daemon ended unasked pid=4321 signal=SIGSEGV"), 1u);
  EXPECT_EQ(log.count("info vorn_desktop: starting vorn-daemon again wait_ms=8000"), 1u);
  EXPECT_EQ(log.count("error vorn_desktop: vorn-daemon keeps stopping; it is not started again ends=5 within_secs=120"),
            1u);

  // The user's "Start again": at once, counted afresh.
  supervisor.start_again();
  EXPECT_EQ(daemons->started, 6);
  EXPECT_EQ(supervisor.report().state, State::Running);
  end(kExit1);
  EXPECT_EQ(next_wait(), 1s);
  EXPECT_EQ(states.back(), State::Running);
}

TEST_F(Supervision, WaitsGrowToAMinuteAndALongRunStartsThemAfresh) {
  start();
  std::vector<std::chrono::milliseconds> waits;
  // Each run lasts 50 s: never five ends in two minutes.
  for (int i = 0; i < 9; ++i) {
    end(kExit1, 50s);
    waits.push_back(next_wait().value_or(0ms));
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
  end(kExit1, 2min);
  EXPECT_EQ(next_wait(), 1s);
  EXPECT_TRUE(gave_up.empty());
}

// The ends that count are those the desktop did not ask for: its stop at
// the exit cancels a wait, and an end reported after it changes nothing.
TEST_F(Supervision, TheStopAtTheExitIsNeverAnEnd) {
  start();
  end(kExit1);
  ASSERT_TRUE(scheduler.next_due());
  supervisor.stop();
  EXPECT_EQ(daemons->stopped, 1);
  EXPECT_FALSE(scheduler.next_due());
  supervisor.start_again();
  EXPECT_EQ(daemons->started, 1);
  EXPECT_EQ(log.count("vorn-daemon ended unasked"), 1u);
}

TEST_F(Supervision, AFoundDaemonIsWatchedAndReplacedByOurs) {
  daemons->probes = {{true, ::geteuid(), 777}};
  start();
  EXPECT_EQ(daemons->watched, std::vector<pid_t>{777});
  EXPECT_EQ(daemons->started, 0);
  EXPECT_FALSE(supervisor.started_at_set_up());
  EXPECT_EQ(supervisor.report().state, State::Running);
  ASSERT_TRUE(daemons->ended);
  std::exchange(daemons->ended, nullptr)({777, std::nullopt});
  EXPECT_EQ(log.count("warning vorn_desktop: the vorn-daemon found running ended pid=777"), 1u);
  EXPECT_EQ(supervisor.report().state, State::StartingAgain);
  EXPECT_EQ(next_wait(), 1s);
  EXPECT_EQ(daemons->started, 1);
  EXPECT_EQ(starting, 1);
}

TEST_F(Supervision, WhoListensWhenTheWaitIsOverDecides) {
  struct Case {
    const char* name;
    PortListener listener;
    int started;
    std::vector<pid_t> watched;
    State state;
    std::string line;
  };
  const std::vector<Case> cases{
      // Nothing is started or sent where another account listens. (A
      // holder is named when first seen: not the one of the test above.)
      {"another account", {true, ::geteuid() + 2}, 1, {}, State::NotWatched,
       "warning vorn_desktop: refusing to contact 127.0.0.1:7878: it is held by another account"},
      {"one of ours came meanwhile", {true, ::geteuid(), 99}, 1, {99}, State::Running,
       "info vorn_desktop: daemon already listening on 127.0.0.1:7878"},
      {"nothing", {}, 2, {}, State::Running, "info vorn_desktop: starting vorn-daemon again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::LogCapture case_log;
    auto shared = std::make_shared<ScriptedDaemons::Shared>();
    DaemonSupervisor one(std::make_unique<ScriptedDaemons>(shared), scheduler);
    one.start({});
    shared->probes = {c.listener};
    std::exchange(shared->ended, nullptr)({1, kExit1});
    scheduler.run_next();
    EXPECT_EQ(shared->started, c.started);
    EXPECT_EQ(shared->watched, c.watched);
    EXPECT_EQ(one.report().state, c.state);
    EXPECT_TRUE(case_log.contains(c.line)) << testing::PrintToString(case_log.lines());
    one.stop();
  }
}

// A daemon that cannot be started (its file went) counts as one that ended
// at once, and the count gives up on it as on any other.
TEST_F(Supervision, AStartThatFailsCountsAsAnEnd) {
  start();
  daemons->starts = false;
  end(kExit1, 10min);
  std::vector<std::chrono::milliseconds> waits;
  while (auto wait = next_wait()) waits.push_back(*wait);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s}));
  EXPECT_EQ(gave_up.size(), 1u);
  daemons->starts = true;
  supervisor.start_again();
  EXPECT_EQ(supervisor.report().state, State::Running);
}

TEST(ServiceNotice, SaysHowOftenWithTheLastLinesAndOffersToStartAgain) {
  int asked = 0;
  const auto notice = service_keeps_stopping_notice(
      {State::KeepsStopping, 5, {"one", "two", "Error: bind 127.0.0.1:7878: address in use", "four"}}, [&] { ++asked; });
  EXPECT_EQ(notice.title, "Vorn's service keeps stopping");
  EXPECT_EQ(testkit::developer_words(notice.title), std::vector<std::string>{});
  EXPECT_EQ(notice.body,
            "It ended 5 times within 2 minutes, so it is not started again. Its last lines:\n"
            "two\nError: bind 127.0.0.1:7878: address in use\nfour");
  ASSERT_EQ(notice.actions.size(), 1u);
  EXPECT_EQ(notice.actions[0].id, "start-again");
  EXPECT_EQ(notice.actions[0].label, "Start again");
  notice.actions[0].chosen();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(service_keeps_stopping_notice({State::KeepsStopping, 5, {}}, [] {}).body,
            "It ended 5 times within 2 minutes, so it is not started again.");
}

// The real processes: vorn-daemon from the desktop's folder (a script here),
// its lines passed on and kept, and its end as a GLib child watch reports it.
TEST(DaemonLauncher, ReportsHowItsDaemonEndedWithItsLastLines) {
  testkit::TempDir dir;
  executable(dir, "vorn-daemon", "echo listening\necho 'Error: no luck' >&2\nkill -KILL $$\n");
  DaemonLauncher launcher({[] { return PortListener{}; }, [&] { return dir.path() / "vorn-desktop"; }, 2000ms});
  std::optional<DaemonEnd> end;
  ASSERT_TRUE(launcher.start([&](DaemonEnd e) { end = e; }));
  ASSERT_TRUE(background::pump_until([&] { return end.has_value(); }));
  ASSERT_TRUE(end->wait_status);
  EXPECT_TRUE(WIFSIGNALED(*end->wait_status));
  EXPECT_EQ(WTERMSIG(*end->wait_status), SIGKILL);
  ASSERT_TRUE(testkit::eventually([&] { return launcher.last_lines().size() == 2; }));
  auto lines = launcher.last_lines();
  std::sort(lines.begin(), lines.end());  // two streams: either may come first
  EXPECT_EQ(lines, (std::vector<std::string>{"Error: no luck", "listening"}));
  EXPECT_TRUE(core::platform::child_processes(::getpid()).empty()) << "reaped";
}

// A daemon the desktop found: not its child, watched until it ends.
TEST(DaemonLauncher, WatchesADaemonItFound) {
  DaemonLauncher launcher({[] { return PortListener{}; }, [] { return std::nullopt; }, 2000ms});
  const pid_t found = ::fork();
  ASSERT_GE(found, 0);
  if (found == 0) {
    ::pause();
    ::_exit(0);
  }
  std::optional<DaemonEnd> end;
  ASSERT_TRUE(launcher.watch(found, [&](DaemonEnd e) { end = e; }));
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(end);
  ::kill(found, SIGKILL);
  ::waitpid(found, nullptr, 0);
  ASSERT_TRUE(background::pump_until([&] { return end.has_value(); }));
  EXPECT_EQ(end->pid, found);
  EXPECT_FALSE(end->wait_status);
  EXPECT_FALSE(launcher.watch(found, [](DaemonEnd) {})) << "gone";
}

// Each daemon it starts gets the stored key over descriptor 3, named in
// VORN_API_KEY_FD, and no key on its command line. Once a daemon was found
// running, those started after it run with its arguments, less its key and
// --daemonize; where they cannot be read, or the program found is not
// vorn-daemon, the log says it starts without them.
TEST(DaemonLauncher, StartsWithTheKeyHandedAndTheArgumentsOfTheDaemonFound) {
  testkit::TempDir dir;
  const auto told = dir.path() / "told";
  executable(dir, "vorn-daemon",
             "{ for a in \"$@\"; do printf '%s|' \"$a\"; done; echo \"fd=$VORN_API_KEY_FD\"; cat <&3; } >'" +
                 told.string() + "'\n");
  struct Case {
    const char* name;
    std::optional<core::platform::ProcessCommand> found;
    std::optional<std::string> key;
    std::string got;
    std::string line;
  };
  const std::filesystem::path found_program = "/opt/vorn/vorn-daemon";
  const std::vector<Case> cases{
      {"none found, a key stored", std::nullopt, "vk-stored-1234", "fd=3\nvk-stored-1234", ""},
      {"none found, no key stored", std::nullopt, std::nullopt, "fd=3\n", ""},
      {"found with arguments",
       core::platform::ProcessCommand{found_program,
                                      {found_program.string(), "--upstream", "http://127.0.0.1:9", "--api-key", "xxxx",
                                       "--daemonize", "--port=7878"}},
       "vk-stored-1234", "--upstream|http://127.0.0.1:9|--port=7878|fd=3\nvk-stored-1234",
       "info vorn_desktop: vorn-daemon runs with the arguments it was found with count=3"},
      {"found, another program",
       core::platform::ProcessCommand{"/usr/bin/python3", {"python3", "-m", "http.server", "7878"}}, "vk-stored-1234",
       "fd=3\nvk-stored-1234",
       "warning vorn_desktop: vorn-daemon runs without the arguments it was found with why=the program found "
       "listening is python3, not vorn-daemon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(told);
    testkit::LogCapture log;
    DaemonLauncher launcher({.probe = [] { return PortListener{}; },
                             .own_program = [&] { return dir.path() / "vorn-desktop"; },
                             .stop_grace = 2000ms,
                             .hand_key =
                                 [&](core::platform::UniqueFd end) {
                                   if (c.key) {
                                     ASSERT_TRUE(core::platform::hand_secret(std::move(end), *c.key));
                                   }
                                 },
                             .command_of = [&](pid_t) -> core::Result<core::platform::ProcessCommand> {
                               if (!c.found) return std::unexpected(core::CoreError::other("not read"));
                               return *c.found;
                             }});
    if (c.found) {
      const pid_t found = ::fork();
      ASSERT_GE(found, 0);
      if (found == 0) {
        ::pause();
        ::_exit(0);
      }
      ASSERT_TRUE(launcher.watch(found, [](DaemonEnd) {}));
      ::kill(found, SIGKILL);
      ::waitpid(found, nullptr, 0);
    }
    std::optional<DaemonEnd> end;
    ASSERT_TRUE(launcher.start([&](DaemonEnd e) { end = e; }));
    ASSERT_TRUE(background::pump_until([&] { return end.has_value(); }));
    EXPECT_EQ(testkit::read_file(told), c.got);
    if (!c.line.empty()) {
      EXPECT_EQ(log.count(c.line), 1u) << testing::PrintToString(log.lines());
    }
  }
}

// What the desktop shows of a program's lines is text: colours, titles,
// links and cursor moves of a terminal go, whether written with ESC or as
// one C1 character; other control characters go; tabs and UTF-8 stay.
TEST(TerminalEscapes, AreLeftOutOfTheLinesShown) {
  struct Case {
    const char* name;
    std::string line;
    std::string shown;
  };
  const std::vector<Case> cases{
      {"colours", "2025-03-09T10:00:00Z \x1b[32m INFO\x1b[m vorn_daemon: up", "2025-03-09T10:00:00Z  INFO vorn_daemon: up"},
      {"a 256-colour code", "\x1b[38;5;196mred\x1b[0m", "red"},
      {"a window title", "\x1b]0;vorn\x07text", "text"},
      {"a link ended by ESC \\", "\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"a character set", "a\x1b(Bb", "ab"},
      {"a two-byte form", "a\x1b" "7b\x1b" "8c", "abc"},
      {"C1 forms", "\xc2\x9b" "31mred\xc2\x9b" "0m \xc2\x9d" "0;t\xc2\x9c" "done", "red done"},
      {"control characters", "tab\there\r\x07\x7f", "tab\there"},
      {"a cut sequence", "cut \x1b[3", "cut "},
      {"a lone ESC", "end\x1b", "end"},
      {"plain UTF-8", "Vorn's service \u2713 \u00e9", "Vorn's service \u2713 \u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(without_terminal_escapes(c.line), c.shown) << c.name;

  // Kept and passed on as plain text.
  int to_out[2], to_err[2];
  ASSERT_EQ(::pipe2(to_out, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(::pipe2(to_err, O_CLOEXEC | O_NONBLOCK), 0);
  {
    DaemonOutput output(to_out[1], to_err[1]);
    auto pipes = DaemonOutput::Pipes::open();
    ASSERT_TRUE(pipes);
    const std::string written = "\x1b[31mERROR\x1b[m Error: something in the way\n";
    ASSERT_EQ(::write(pipes->child().err, written.data(), written.size()), static_cast<ssize_t>(written.size()));
    output.read(std::move(*pipes));
    ASSERT_TRUE(testkit::eventually([&] { return !output.last_lines().empty(); }));
    EXPECT_EQ(output.last_lines(), std::vector<std::string>{"ERROR Error: something in the way"});
  }
  char passed[64] = {};
  EXPECT_EQ(std::string(passed, static_cast<std::size_t>(std::max<ssize_t>(::read(to_err[0], passed, sizeof passed), 0))),
            "ERROR Error: something in the way\n");
  for (const int fd : {to_out[0], to_out[1], to_err[0], to_err[1]}) ::close(fd);
}

// Lines go on as they come, each whole; a line never ended still counts,
// an endless one is cut, and only the last ones are kept.
TEST(DaemonOutput, PassesLinesOnAndKeepsTheLast) {
  int to_out[2], to_err[2];
  ASSERT_EQ(::pipe2(to_out, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(::pipe2(to_err, O_CLOEXEC | O_NONBLOCK), 0);
  {
    DaemonOutput output(to_out[1], to_err[1]);
    auto pipes = DaemonOutput::Pipes::open();
    ASSERT_TRUE(pipes);
    const auto child = pipes->child();
    std::string written;
    for (int i = 0; i < 25; ++i) written += "line " + std::to_string(i) + "\n";
    written += std::string(DaemonOutput::kLongestLine + 10, 'x') + "\nno end";
    ASSERT_EQ(::write(child.out, written.data(), written.size()), static_cast<ssize_t>(written.size()));
    ASSERT_EQ(::write(child.err, "to err\n", 7), 7);
    output.read(std::move(*pipes));  // closes the writing ends: the reading ends
    ASSERT_TRUE(testkit::eventually([&] {
      const auto lines = output.last_lines();
      return !lines.empty() && std::ranges::count(lines, "no end") == 1 && std::ranges::count(lines, "to err") == 1;
    }));
    const auto lines = output.last_lines();
    EXPECT_EQ(lines.size(), DaemonOutput::kKeptLines);
    EXPECT_EQ(std::ranges::count(lines, std::string(DaemonOutput::kLongestLine, 'x')), 1);
  }
  std::string passed(1 << 16, '\0');
  const ssize_t got = ::read(to_out[0], passed.data(), passed.size());
  ASSERT_GT(got, 0);
  passed.resize(static_cast<std::size_t>(got));
  EXPECT_TRUE(passed.starts_with("line 0\nline 1\n"));
  EXPECT_TRUE(passed.ends_with("\nno end\n"));
  char err[16] = {};
  EXPECT_EQ(::read(to_err[0], err, sizeof err), 7);
  EXPECT_EQ(std::string(err, 7), "to err\n");
  for (int fd : {to_out[0], to_out[1], to_err[0], to_err[1]}) ::close(fd);
}

}  // namespace
}  // namespace vorn::desktop::shell
