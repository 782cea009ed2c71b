// The real vorn-desktop and vorn-daemon, each test in a session of its own
// (tests/desktop/session/in-session): a private network namespace, so
// 127.0.0.1:7878 is the test's, with Xvfb and a session bus on which the
// test is the tray host.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "core/file_read.hpp"
#include "core/platform/process_scan.hpp"
#include "core/platform/tcp_probe.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/launcher/autostart_entry.hpp"
#include "tests/desktop/kit/map_watch.hpp"
#include "tests/desktop/kit/notification_host.hpp"
#include "tests/desktop/kit/web_processes.hpp"
#include "tests/desktop/kit/x11_windows.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/desktop_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/foreign_listener.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/kit/sni_watcher.hpp"

namespace vorn::testkit {
namespace {

using namespace std::chrono_literals;

const std::string kStoppedLine = "INFO vorn_desktop: stopped in-session vorn-daemon on app exit";

std::filesystem::path bin() { return std::filesystem::path(VORN_BINARY_DIR) / "bin"; }

bool port_7878_listening() {
  const auto& probe = core::platform::system_tcp_probe();
  for (const auto& address : probe.resolve("127.0.0.1", 7878)) {
    if (probe.connects_within(address, 200ms)) return true;
  }
  return false;
}

// The pid of the "started bundled vorn-daemon" line, once it is written.
std::optional<pid_t> started_daemon(const DesktopProcess& desktop) {
  if (!desktop.wait_for_line("started bundled vorn-daemon")) return std::nullopt;
  static const std::regex pid_field(R"(started bundled vorn-daemon pid=(\d+) path=)");
  for (const auto& line : desktop.lines()) {
    std::smatch m;
    if (std::regex_search(line, m, pid_field)) return static_cast<pid_t>(std::stoi(m[1]));
  }
  return std::nullopt;
}

// The whole file; empty when it cannot be read, as once its process ended.
std::string read_all(const std::filesystem::path& path) {
  return core::read_file_capped(path, 1024 * 1024).value_or(std::string());
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The CPU time the process has used, user and system.
std::chrono::milliseconds cpu_time(pid_t pid) {
  const auto fields = process_stat_fields(pid);
  if (fields.size() < 13) return {};
  const long ticks = std::stol(fields[11]) + std::stol(fields[12]);
  return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

bool environ_has(pid_t pid, const std::string& entry) {
  const std::string env = read_all("/proc/" + std::to_string(pid) + "/environ");
  return env.find(std::string(1, '\0') + entry + '\0') != std::string::npos || env.starts_with(entry + '\0');
}

// A folder holding a copy of vorn-desktop and, when given, a vorn-daemon of
// the test's making.
class InstallFolder {
 public:
  explicit InstallFolder(std::optional<std::string> daemon_script) {
    std::filesystem::copy_file(bin() / "vorn-desktop", dir_.path() / "vorn-desktop");
    if (daemon_script) {
      write_file(dir_.path() / "vorn-daemon", "#!/bin/sh\n" + *daemon_script);
      ::chmod((dir_.path() / "vorn-daemon").c_str(), 0755);
    }
  }
  std::filesystem::path desktop() const { return dir_.path() / "vorn-desktop"; }
  std::filesystem::path daemon() const { return dir_.path() / "vorn-daemon"; }

 private:
  TempDir dir_;
};

// Clicks "Quit Vorn" in the item's menu; the exit code. The tray's refresh
// may replace the menu between reading it and the click, which then names
// an entry that is gone: read and click again.
std::optional<int> quit_from_tray(SniWatcher& watcher, const SniItem& item, DesktopProcess& desktop) {
  eventually([&] {
    if (const auto quit = watcher.find_entry(item, "Quit Vorn")) watcher.click(item, quit->id);
    return desktop.wait_exit(2s).has_value();
  });
  return desktop.wait_exit(0s);
}

// The tray item of a desktop started when the watcher knew `before` items.
std::optional<SniItem> new_item(const SniWatcher& watcher, std::size_t before) {
  std::optional<SniItem> item;
  eventually([&] {
    const auto items = watcher.items();
    if (items.size() > before) item = items.back();
    return item.has_value();
  });
  return item;
}

class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(watcher.owned()); }

  ScratchHome home;  // for daemons the test starts itself
  SniWatcher watcher;
};

TEST_F(DesktopSession, OurDaemonListeningIsUsedAndLeftRunning) {
  DaemonProcess daemon(home.home(), "daemon", {"--port", "7878"});
  ASSERT_TRUE(eventually(port_7878_listening));
  DesktopProcess desktop;
  ASSERT_TRUE(desktop.wait_for_line("INFO vorn_desktop: daemon already listening on 127.0.0.1:7878"));
  const auto item = watcher.wait_for_item();
  ASSERT_TRUE(item);
  EXPECT_EQ(quit_from_tray(watcher, *item, desktop), 0);
  EXPECT_EQ(desktop.count("started bundled vorn-daemon"), 0u);
  EXPECT_EQ(desktop.count("stopped in-session"), 0u);
  EXPECT_TRUE(process_running(daemon.pid()));
  EXPECT_TRUE(port_7878_listening());
  // The desktop's check, which connects and leaves, is no refused stranger.
  EXPECT_EQ(daemon.out().find("WARN vorn_daemon: refused"), std::string::npos) << daemon.out();
}

TEST_F(DesktopSession, PortFreeStartsTheDaemonBesideUsAndStopsItAtQuit) {
  TempDir cwd;
  DesktopProcess desktop({.env = {{"VORN_TEST_MARKER", "marker-7"}}, .cwd = cwd.path()});
  const auto pid = started_daemon(desktop);
  ASSERT_TRUE(pid) << desktop.out();
  const std::string path = (bin() / "vorn-daemon").string();
  EXPECT_EQ(desktop.count("INFO vorn_desktop: started bundled vorn-daemon pid=" + std::to_string(*pid) +
                          " path=" + path),
            1u);

  EXPECT_EQ(read_all("/proc/" + std::to_string(*pid) + "/cmdline"), path + '\0');
  const auto stat = process_stat_fields(*pid);
  ASSERT_GE(stat.size(), 5u);
  EXPECT_EQ(stat[3], std::to_string(*pid)) << "a session of its own";
  EXPECT_EQ(stat[4], "0") << "no controlling terminal";
  EXPECT_TRUE(environ_has(*pid, "VORN_TEST_MARKER=marker-7"));
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/cwd"), cwd.path());
  std::vector<std::string> fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(*pid) + "/fd")) {
    fds.push_back(e.path().filename());
  }
  // The daemon's own sockets and files come after these; none is ours. One
  // it closed meanwhile is skipped.
  for (const auto& fd : fds) {
    std::error_code gone;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/fd/" + fd, gone).string();
    if (gone) continue;
    EXPECT_EQ(target.find("X11"), std::string::npos) << fd << " -> " << target;
  }

  const auto item = watcher.wait_for_item();
  ASSERT_TRUE(item);
  EXPECT_EQ(quit_from_tray(watcher, *item, desktop), 0);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(*pid)));
  EXPECT_EQ(desktop.count(kStoppedLine), 1u);
  EXPECT_FALSE(port_7878_listening());
}

// The pids of the launcher's "left child pid=N" lines.
std::vector<pid_t> left_children(const DesktopProcess& desktop) {
  static const std::regex pid_field(R"(^left child pid=(\d+)$)");
  std::vector<pid_t> pids;
  for (const auto& line : desktop.lines()) {
    std::smatch m;
    if (std::regex_search(line, m, pid_field)) pids.push_back(static_cast<pid_t>(std::stoi(m[1])));
  }
  return pids;
}

std::vector<pid_t> zombie_children(pid_t parent) {
  std::vector<pid_t> zombies;
  for (const pid_t child : core::platform::child_processes(parent)) {
    const auto stat = process_stat_fields(child);
    if (!stat.empty() && stat[0] == "Z") zombies.push_back(child);
  }
  return zombies;
}

// A restart execs the new program in the old one's process, whose helpers
// end after the exec: the new program reaps them.
TEST_F(DesktopSession, ChildrenLeftFromBeforeARestartAreReaped) {
  DesktopProcess desktop({.program = VORN_RESTART_LAUNCHER, .args = {(bin() / "vorn-desktop").string()}});
  ASSERT_TRUE(started_daemon(desktop)) << desktop.out() << desktop.err();
  const std::vector<pid_t> left = left_children(desktop);
  ASSERT_EQ(left.size(), 2u) << desktop.out();
  const auto reaped = [&] {
    const auto children = core::platform::child_processes(desktop.pid());
    return std::ranges::none_of(left, [&](pid_t pid) { return std::ranges::find(children, pid) != children.end(); });
  };
  EXPECT_TRUE(eventually(reaped, 60s)) << "zombies: " << zombie_children(desktop.pid()).size();
  EXPECT_EQ(zombie_children(desktop.pid()), std::vector<pid_t>{});
}

// A listener that never answers holds the tray's first fetch (10 s), so the
// first menu stays to be read.
TEST_F(DesktopSession, TheTrayIconAndItsFirstMenu) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 7878});
  DesktopProcess desktop;
  ASSERT_TRUE(desktop.wait_for_line("daemon already listening on 127.0.0.1:7878"));
  const auto item = watcher.wait_for_item();
  ASSERT_TRUE(item);
  const auto props = watcher.properties(*item);
  EXPECT_EQ(props.at("Id"), "vorn-tray");
  EXPECT_EQ(props.at("Title"), "Vorn Router");
  EXPECT_EQ(props.at("Status"), "Active");
  EXPECT_EQ(props.at("Category"), "ApplicationStatus");
  const auto png = read_all(std::filesystem::path(props.at("IconThemePath")) / (props.at("IconName") + ".png"));
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8)) << "32 x 32";
  write_file(std::filesystem::path(VORN_BINARY_DIR) / "screenshots" / "tray" / "tray-icon.png", png);
  struct stat folder_mode {};
  ASSERT_EQ(::stat(props.at("IconThemePath").c_str(), &folder_mode), 0);
  EXPECT_EQ(folder_mode.st_mode & 07777, 0700u);

  // The indicator exports its menu after it registered; a host reads it on
  // LayoutUpdated, so the test waits for the entries the same way.
  std::vector<SniMenuEntry> menu;
  ASSERT_TRUE(eventually([&] {
    menu = watcher.menu(*item);
    return !menu.empty();
  })) << desktop.out();
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].label, "Vorn Router  \u22ef initializing");
  EXPECT_FALSE(menu[0].enabled);
  EXPECT_EQ(menu[1].type, "separator");
  EXPECT_EQ(menu[2].label, "Quit Vorn");
  EXPECT_TRUE(menu[2].enabled);
  EXPECT_EQ(quit_from_tray(watcher, *item, desktop), 0);
  EXPECT_EQ(desktop.count("stopped in-session"), 0u);
}

TEST_F(DesktopSession, ExitSignalsQuitAsTheTrayDoes) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    DesktopProcess desktop;
    const auto pid = started_daemon(desktop);
    ASSERT_TRUE(pid);
    ASSERT_TRUE(eventually([&] { return watcher.items().size() > 0; }));
    ASSERT_TRUE(eventually(port_7878_listening));
    desktop.signal(sig);
    EXPECT_EQ(desktop.wait_exit(), 0);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(*pid)));
    EXPECT_EQ(desktop.count(kStoppedLine), 1u);
  }
}

TEST_F(DesktopSession, ADaemonIgnoringSigtermIsKilledAfterFiveSeconds) {
  InstallFolder folder("trap '' TERM\nexec sleep 60\n");
  DesktopProcess desktop({.program = folder.desktop()});
  const auto pid = started_daemon(desktop);
  ASSERT_TRUE(pid);
  ASSERT_TRUE(eventually([&] { return std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe").filename() == "sleep"; }));
  ASSERT_TRUE(watcher.wait_for_item());
  const auto asked = std::chrono::steady_clock::now();
  desktop.signal(SIGTERM);
  EXPECT_EQ(desktop.wait_exit(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 4500ms);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(*pid)));
  EXPECT_EQ(desktop.count(kStoppedLine), 1u);
}

TEST_F(DesktopSession, NoUsableDaemonBesideUsIsReportedAndTheTrayComesAnyway) {
  struct Case {
    const char* name;
    bool daemon_folder;
    std::string warning;
  };
  for (const Case& c : std::vector<Case>{{"copied alone", false, "WARN vorn_desktop: bundled vorn-daemon not found; daemon will not start path="},
                                         {"vorn-daemon a folder", true, "WARN vorn_desktop: failed to start vorn-daemon error="}}) {
    SCOPED_TRACE(c.name);
    InstallFolder folder(std::nullopt);
    if (c.daemon_folder) std::filesystem::create_directory(folder.daemon());
    const auto before = watcher.items().size();
    DesktopProcess desktop({.program = folder.desktop()});
    ASSERT_TRUE(desktop.wait_for_line(c.warning)) << desktop.out();
    EXPECT_EQ(desktop.count(folder.daemon().string()), 1u);
    EXPECT_TRUE(eventually([&] { return watcher.items().size() > before; }));
    desktop.signal(SIGTERM);
    EXPECT_EQ(desktop.wait_exit(), 0);
    EXPECT_EQ(desktop.count("stopped in-session"), 0u);
  }
}

// A vorn-daemon beside the desktop that runs the real one against `upstream`.
std::string daemon_against(const FakeUpstream& upstream) {
  return "exec '" + (bin() / "vorn-daemon").string() + "' --upstream " + upstream.base_url() + "\n";
}

// The pids of the "started bundled vorn-daemon" lines, in order.
std::vector<pid_t> started_daemons(const DesktopProcess& desktop) {
  static const std::regex pid_field(R"(started bundled vorn-daemon pid=(\d+) path=)");
  std::vector<pid_t> pids;
  for (const auto& line : desktop.lines()) {
    std::smatch m;
    if (std::regex_search(line, m, pid_field)) pids.push_back(static_cast<pid_t>(std::stoi(m[1])));
  }
  return pids;
}

// The tray shows the full menu: the daemon answered and the menu follows it.
bool tray_online(const SniWatcher& watcher, const SniItem& item) {
  const auto menu = watcher.menu(item);
  return !menu.empty() && menu[0].label.starts_with("Vorn Router   ");
}

// A daemon that is killed, the one the desktop started or one it found
// running, is started again: the port answers again, the tray is online and
// the new daemon has the stored key from its start (the tray hands it over
// only to the one found without it), so a tool's request reaches the
// upstream with it.
TEST_F(DesktopSession, ADaemonKilledMeanwhileIsStartedAgainWithTheStoredKey) {
  const std::string key = "vk-restarted0123456789abcdef";
  for (const bool found : {false, true}) {
    SCOPED_TRACE(found ? "a daemon it found" : "the daemon it started");
    FakeUpstream upstream;
    upstream.set_handler([](const FakeRequest&) {
      return FakeReply::json(200, R"({"model":"m","usage":{"prompt_tokens":1,"completion_tokens":1}})");
    });
    InstallFolder folder(daemon_against(upstream));
    TempDir root;
    write_file(root.path() / "home" / ".vorn" / "key", key + "\n");
    ::chmod((root.path() / "home" / ".vorn" / "key").c_str(), 0600);
    std::unique_ptr<DaemonProcess> theirs;
    if (found) {
      ScopedEnv at_home("HOME", (root.path() / "home").string());
      theirs = std::make_unique<DaemonProcess>(root.path(), "found",
                                               std::vector<std::string>{"--port", "7878", "--upstream", upstream.base_url()});
      ASSERT_TRUE(theirs->wait_listening());
    }
    const auto before = watcher.items().size();
    DesktopProcess desktop({.program = folder.desktop(), .root = root.path()});
    const auto item = new_item(watcher, before);
    ASSERT_TRUE(item);
    ASSERT_TRUE(eventually([&] { return tray_online(watcher, *item); })) << desktop.out();
    if (found) {
      ASSERT_TRUE(desktop.wait_for_line("re-pushed account key to daemon")) << desktop.out();
    }
    pid_t first = found ? theirs->pid() : -1;
    if (!found) {
      const auto pids = started_daemons(desktop);
      ASSERT_EQ(pids.size(), 1u);
      first = pids[0];
    }

    ::kill(first, SIGKILL);
    if (theirs) theirs->wait_exit();
    ASSERT_TRUE(eventually([&] { return started_daemons(desktop).size() == (found ? 1u : 2u); })) << desktop.out();
    ASSERT_TRUE(eventually([&] { return tray_online(watcher, *item); })) << desktop.out();
    EXPECT_EQ(desktop.count(found ? "WARN vorn_desktop: the vorn-daemon found running ended pid=" + std::to_string(first)
                                  : "WARN vorn_desktop: vorn-daemon ended unasked pid=" + std::to_string(first) +
                                        " signal=SIGKILL"),
              1u)
        << desktop.out();
    EXPECT_EQ(desktop.count("INFO vorn_desktop: starting vorn-daemon again wait_ms=1000"), 1u);

    // The tray may still show the menu it had before the kill: the port
    // answers once the new daemon listens.
    ASSERT_TRUE(eventually([] { return post_chat(7878) == 200; })) << desktop.out();
    const auto sent = upstream.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().header("authorization"), "Bearer " + key);
    EXPECT_EQ(desktop.out().find(key), std::string::npos);
    EXPECT_EQ(desktop.count("re-pushed account key to daemon"), found ? 1u : 0u) << desktop.out();
    EXPECT_EQ(desktop.count("VORN_API_KEY not set"), 0u) << desktop.out();

    // A quit is no end: nothing is started again, and the daemon stops.
    const pid_t second = started_daemons(desktop).back();
    EXPECT_EQ(quit_from_tray(watcher, *item, desktop), 0);
    EXPECT_EQ(desktop.count(kStoppedLine), 1u);
    EXPECT_EQ(desktop.count("ended unasked"), found ? 0u : 1u);
    EXPECT_FALSE(process_running(second));
    EXPECT_FALSE(port_7878_listening());
  }
}

// Lines of GLib's and GTK's for a failed assertion or a critical, and ERROR
// lines, on standard error or through our log.
std::vector<std::string> errors_and_criticals(const DesktopProcess& desktop) {
  std::vector<std::string> out;
  std::istringstream all(desktop.out() + desktop.err());
  for (std::string line; std::getline(all, line);) {
    if (line.find("CRITICAL") != std::string::npos || line.find("assertion") != std::string::npos ||
        line.find("ERROR") != std::string::npos) {
      out.push_back(line);
    }
  }
  return out;
}

// A start as a user's first: the daemon the desktop starts has the stored
// key from its first line, so it logs no missing key and needs none handed
// later, and the start, with its window, logs no error and no critical of
// GTK's.
TEST_F(DesktopSession, AStartLogsNoMissingKeyAndNoCritical) {
  TempDir root;
  write_file(root.path() / "home" / ".vorn" / "key", "vk-stored-0123456789abcdef\n");
  ::chmod((root.path() / "home" / ".vorn" / "key").c_str(), 0600);
  DesktopProcess desktop({.env = {{"VORN_DEV", std::nullopt}, {"VORN_FORCE_WIZARD", "1"}}, .root = root.path()});
  ASSERT_TRUE(started_daemon(desktop)) << desktop.out();
  ASSERT_TRUE(desktop.wait_for_line("vorn-daemon listening on")) << desktop.out();
  X11Windows x11;
  ASSERT_TRUE(eventually([&] {
    const auto shell = x11.by_role("shell");
    return shell && shell->viewable && shell->title != "Vorn Router";
  })) << desktop.out();
  const auto item = watcher.wait_for_item();
  ASSERT_TRUE(item);
  ASSERT_TRUE(eventually([&] { return tray_online(watcher, *item); })) << desktop.out();
  EXPECT_EQ(desktop.count("VORN_API_KEY not set"), 0u) << desktop.out();
  EXPECT_EQ(desktop.count("re-pushed account key to daemon"), 0u) << desktop.out();
  EXPECT_EQ(errors_and_criticals(desktop), std::vector<std::string>{}) << desktop.err();
  EXPECT_EQ(quit_from_tray(watcher, *item, desktop), 0);
  EXPECT_EQ(desktop.count("SIGTERM received, shutting down"), 1u) << desktop.out();
}

// A daemon found running, started by hand with an upstream of its own and a
// key on its command line, is started again as it was once killed: with its
// arguments (the port and the upstream), without the key it overwrote in its
// command line, which the stored key replaces, handed over a descriptor.
TEST_F(DesktopSession, AFoundDaemonIsStartedAgainWithItsArguments) {
  const std::string stored = "vk-stored-0123456789abcdef";
  FakeUpstream upstream;
  upstream.set_handler([](const FakeRequest&) {
    return FakeReply::json(200, R"({"model":"m","usage":{"prompt_tokens":1,"completion_tokens":1}})");
  });
  TempDir root;
  write_file(root.path() / "home" / ".vorn" / "key", stored + "\n");
  ::chmod((root.path() / "home" / ".vorn" / "key").c_str(), 0600);
  std::unique_ptr<DaemonProcess> theirs;
  {
    ScopedEnv at_home("HOME", (root.path() / "home").string());
    theirs = std::make_unique<DaemonProcess>(
        root.path(), "by-hand",
        std::vector<std::string>{"--port", "7878", "--upstream", upstream.base_url(), "--api-key", "vk-typed-by-hand-42"});
    ASSERT_TRUE(theirs->wait_listening()) << theirs->err();
  }
  DesktopProcess desktop({.root = root.path()});
  ASSERT_TRUE(desktop.wait_for_line("daemon already listening on 127.0.0.1:7878")) << desktop.out();
  const auto item = watcher.wait_for_item();
  ASSERT_TRUE(item);
  ASSERT_TRUE(eventually([&] { return tray_online(watcher, *item); })) << desktop.out();

  ::kill(theirs->pid(), SIGKILL);
  theirs->wait_exit();
  ASSERT_TRUE(eventually([&] { return started_daemons(desktop).size() == 1; })) << desktop.out();
  const pid_t again = started_daemons(desktop).front();
  EXPECT_EQ(read_all("/proc/" + std::to_string(again) + "/cmdline"),
            (bin() / "vorn-daemon").string() + '\0' + "--port" + '\0' + "7878" + '\0' + "--upstream" + '\0' +
                upstream.base_url() + '\0');
  ASSERT_TRUE(desktop.wait_for_line("vorn-daemon listening on")) << desktop.out();
  ASSERT_EQ(post_chat(7878), 200) << desktop.out();
  const auto sent = upstream.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().header("authorization"), "Bearer " + stored);
  EXPECT_EQ(desktop.count("INFO vorn_desktop: the vorn-daemon found running had its key on the command line; started "
                          "again, it gets the stored key option=--api-key"),
            1u)
      << desktop.out();
  EXPECT_EQ(desktop.count("VORN_API_KEY not set"), 0u) << desktop.out();
  EXPECT_EQ(desktop.out().find("vk-typed-by-hand-42"), std::string::npos);
  EXPECT_EQ(quit_from_tray(watcher, *item, desktop), 0);
}

// A daemon that cannot run (here it exits at once every time) is tried five
// times within the waits, then the desktop says so once, in a notification
// with "Start again" and the daemon's last lines, and stops trying; all the
// while it waits rather than spins. "Start again" works once the cause is
// gone.
TEST_F(DesktopSession, ADaemonThatKeepsStoppingIsGivenUpOnWithANoticeThatStartsItAgain) {
  NotificationHost notices(false);
  ASSERT_TRUE(notices.owns_name());
  TempDir flag;
  const auto fixed = flag.path() / "fixed";
  InstallFolder folder("if [ -e '" + fixed.string() + "' ]; then exec '" + (bin() / "vorn-daemon").string() +
                       "'; fi\nprintf '\\033[31mError\\033[0m: something in the way\\n' >&2\nexit 3\n");
  DesktopProcess desktop({.program = folder.desktop()});
  const auto item = watcher.wait_for_item();
  ASSERT_TRUE(item);
  const auto cpu_before = cpu_time(desktop.pid());
  const auto wall_before = std::chrono::steady_clock::now();

  ASSERT_TRUE(notices.wait_shown(1)) << desktop.out();
  const auto wall = std::chrono::steady_clock::now() - wall_before;
  const auto cpu = cpu_time(desktop.pid()) - cpu_before;
  // Five runs and the waits of 1, 2, 4 and 8 s between them.
  EXPECT_GT(wall, 10s);
  EXPECT_LT(cpu, wall / 4) << "CPU " << cpu.count() << " ms";
  EXPECT_EQ(started_daemons(desktop).size(), 5u);
  EXPECT_EQ(desktop.count("WARN vorn_desktop: vorn-daemon ended unasked pid="), 5u);
  EXPECT_EQ(desktop.count(" status=3"), 5u);
  EXPECT_EQ(desktop.count("ERROR vorn_desktop: vorn-daemon keeps stopping; it is not started again ends=5 "
                          "within_secs=120"),
            1u)
      << desktop.out();
  // Its lines still reach the desktop's own standard error, as plain text
  // there and in the notice.
  EXPECT_TRUE(eventually([&] { return occurrences(desktop.err(), "Error: something in the way\n") == 5; }))
      << desktop.err();
  const auto shown = notices.shown().at(0);
  EXPECT_EQ(shown.app_name, "Vorn Router");
  EXPECT_EQ(shown.summary, "Vorn's service keeps stopping");
  EXPECT_EQ(shown.body, "It ended 5 times within 2 minutes, so it is not started again. Its last lines:\n"
                        "Error: something in the way\nError: something in the way\nError: something in the way");
  EXPECT_EQ(shown.actions, (std::vector<std::string>{"start-again", "Start again"}));
  EXPECT_EQ(started_daemons(desktop).size(), 5u) << "no more tries";
  EXPECT_EQ(notices.shown().size(), 1u);
  // The tray no longer says it reconnects: it says why and offers the same.
  EXPECT_TRUE(eventually([&] {
    const auto menu = watcher.menu(*item);
    return menu.size() > 2 && menu[1].label == "It keeps stopping, so it is not started again by itself" && menu[2].label == "Start again" &&
           menu[2].enabled;
  })) << desktop.out();

  write_file(fixed, "");
  notices.choose(shown.id, "start-again");
  ASSERT_TRUE(desktop.wait_for_line("INFO vorn_desktop: vorn-daemon started again on request")) << desktop.out();
  EXPECT_TRUE(eventually([&] { return tray_online(watcher, *item); })) << desktop.out();
  EXPECT_EQ(started_daemons(desktop).size(), 6u);
  EXPECT_EQ(quit_from_tray(watcher, *item, desktop), 0);
  EXPECT_EQ(desktop.count(kStoppedLine), 1u);
}

// However the desktop ends, the daemon it started ends with it, as at a
// SIGTERM: none is left for the next start to take for another's and keep
// running past its Quit.
TEST_F(DesktopSession, AKilledDesktopTakesItsDaemonAlong) {
  // The daemon, orphaned, becomes the test's child, so its end is seen here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempDir root;
  {
    DesktopProcess first({.root = root.path()});
    const auto pid = started_daemon(first);
    ASSERT_TRUE(pid);
    // Up, with its SIGTERM handling in place (its lines pass through the
    // desktop).
    ASSERT_TRUE(first.wait_for_line("vorn-daemon listening on")) << first.out();
    first.signal(SIGKILL);
    EXPECT_EQ(first.wait_exit(), 128 + SIGKILL);
    // It shut down as at a SIGTERM, though nothing reads its lines any more:
    // it ended well, or by a SIGTERM that came once its handler was gone
    // (the kernel sends the signal again as each thread of the desktop ends,
    // and its handler was in place before it said it listens).
    int status = 0;
    ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
    EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM))
        << status;
  }
  EXPECT_FALSE(port_7878_listening());
  DesktopProcess next({.root = root.path()});
  const auto pid = started_daemon(next);
  ASSERT_TRUE(pid) << next.out();
  next.signal(SIGTERM);
  EXPECT_EQ(next.wait_exit(), 0);
  EXPECT_EQ(next.count(kStoppedLine), 1u);
  EXPECT_FALSE(process_running(*pid));
}

TEST_F(DesktopSession, AListenerOfAnotherUserCountsAsFoundAndGetsNothing) {
  // Under `unshare -rn` we are root only in a user namespace that maps no
  // other user.
  std::istringstream map(read_all("/proc/self/uid_map"));
  std::string inside, outside, count;
  map >> inside >> outside >> count;
  if (::geteuid() != 0 || outside != "0" || count != "4294967295") GTEST_SKIP() << "needs root to listen as nobody";
  ForeignListener listener(kNobody, 7878);
  ASSERT_TRUE(listener.listening());
  DesktopProcess desktop;
  // Said once at start, as the Diagnostics page says it.
  const std::string held = "WARN vorn_desktop: refusing to contact 127.0.0.1:7878: it is held by another account "
                           "(uid 65534), so the daemon cannot start there";
  ASSERT_TRUE(desktop.wait_for_line(held)) << desktop.out();
  const auto item = watcher.wait_for_item();
  ASSERT_TRUE(item);
  // The tray's first fetch is refused too: the Part's offline menu.
  EXPECT_TRUE(eventually([&] { return watcher.find_entry(*item, "Vorn's service is not running").has_value(); }));
  desktop.signal(SIGTERM);
  EXPECT_EQ(desktop.wait_exit(), 0);
  EXPECT_EQ(desktop.count("started bundled vorn-daemon"), 0u);
  EXPECT_EQ(desktop.count("daemon already listening"), 0u) << desktop.out();
  EXPECT_EQ(desktop.count(held), 1u) << desktop.out();
  // The probe connected and sent nothing.
  EXPECT_EQ(listener.bytes_received(), 0);
}

TEST_F(DesktopSession, ASecondLaunchHandsOverAndEnds) {
  DesktopProcess first;
  ASSERT_TRUE(started_daemon(first));
  ASSERT_TRUE(watcher.wait_for_item());
  DesktopProcess second({.root = first.root()});
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(second.out(), "");
  std::this_thread::sleep_for(500ms);
  std::set<std::string> owners;
  for (const auto& item : watcher.items()) owners.insert(item.bus_name);
  EXPECT_EQ(owners.size(), 1u) << "no tray item of its own";
  EXPECT_EQ(first.count("started bundled vorn-daemon"), 1u);
  EXPECT_TRUE(process_running(first.pid()));
}

TEST_F(DesktopSession, ASecondLaunchOpensTheWizardWhoseCloseLeavesTheDesktop) {
  DesktopProcess first;
  ASSERT_TRUE(started_daemon(first));
  const auto item = watcher.wait_for_item();
  ASSERT_TRUE(item);
  DesktopProcess second({.root = first.root()});
  EXPECT_EQ(second.wait_exit(), 0);
  X11Windows x11;
  std::optional<X11Windows::Window> wizard;
  ASSERT_TRUE(eventually([&] {
    wizard = x11.by_role("wizard");
    return wizard && wizard->viewable;
  }));
  const auto screen = x11.screen_size();
  EXPECT_NEAR(wizard->geometry.x + wizard->geometry.width / 2, screen.width / 2, 2);
  EXPECT_NEAR(wizard->geometry.y + wizard->geometry.height / 2, screen.height / 2, 2);

  x11.request_close(wizard->id);
  ASSERT_TRUE(eventually([&] { return !x11.by_role("wizard"); }));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(process_running(first.pid()));
  EXPECT_EQ(watcher.properties(*item).at("Id"), "vorn-tray");
  EXPECT_EQ(first.count("stopped in-session"), 0u);
  EXPECT_EQ(quit_from_tray(watcher, *item, first), 0);
  EXPECT_EQ(first.count(kStoppedLine), 1u);
}

// The desktop started through `unshare ARGS -- sh -c SCRIPT`, whose script
// ends by running "$0", the desktop, in its own process.
DesktopOptions through_unshare(std::vector<std::string> args, const std::string& script) {
  args.insert(args.end(), {"--", "/bin/sh", "-c", script, (bin() / "vorn-desktop").string()});
  return {.program = "/usr/bin/unshare", .args = std::move(args)};
}

// As a user other than root, with no capabilities, as on a desktop: in a
// user namespace of its own, where our user is 1000.
const std::string kAsAUser = "exec unshare --user --map-user=1000 --map-group=1000 -- \"$0\"";

// Asks the running desktop for its wizard window, as a second launch does.
void ask_for_a_window(const DesktopProcess& first) {
  DesktopProcess second({.root = first.root()});
  EXPECT_EQ(second.wait_exit(), 0);
}

std::vector<std::filesystem::path> files_below(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) files.push_back(entry.path());
  }
  return files;
}

bool inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  const auto rest = file.lexically_relative(folder);
  return !rest.empty() && *rest.begin() != "..";
}

TEST_F(DesktopSession, AWindowsWebProcessesRunInTheSandboxAndSeeNoFileOfTheHome) {
  struct Case {
    const char* name;
    DesktopOptions options;
  };
  const std::vector<Case> cases{
      {"as the test's user", {}},
      {"as a user without privileges", through_unshare({}, kAsAUser)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = watcher.items().size();
    DesktopProcess desktop(c.options);
    ASSERT_TRUE(started_daemon(desktop)) << desktop.out() << desktop.err();
    const auto item = new_item(watcher, before);
    ASSERT_TRUE(item);
    const auto home = desktop.home();
    const std::vector<std::filesystem::path> planted{home / ".vorn" / "key", home / "notes.txt",
                                                     home / ".config" / "other" / "settings",
                                                     home / ".cache" / "other" / "token"};
    for (const auto& file : planted) write_file(file, "private");
    ask_for_a_window(desktop);
    X11Windows x11;
    ASSERT_TRUE(eventually([&] {
      const auto wizard = x11.by_role("wizard");
      return wizard && wizard->viewable;
    })) << desktop.out();
    std::vector<WebProcess> web;
    ASSERT_TRUE(eventually([&] {
      web = web_processes_below(desktop.pid());
      return !web.empty();
    }));
    // WebKit shows a web process its media keys' folder, in the desktop's
    // WebKit data, and GLib's cache folder, which the desktop makes its own.
    const std::vector<std::filesystem::path> own{home / ".local/share/dev.vorn.Router/webkit",
                                                 home / ".cache/dev.vorn.Router"};
    for (const WebProcess& process : web) {
      SCOPED_TRACE("web process " + std::to_string(process.pid));
      EXPECT_EQ(process.between, (std::vector<std::string>{"bwrap", "bwrap"}));
      // Its view of the files is open to the test: the libraries it runs are there.
      EXPECT_TRUE(std::filesystem::exists(as_seen_by(process.pid, "/usr/lib")));
      for (const auto& file : planted) {
        EXPECT_FALSE(std::filesystem::exists(as_seen_by(process.pid, file))) << file;
      }
      for (const auto& file : files_below(home)) {
        if (std::ranges::any_of(own, [&](const auto& folder) { return inside(file, folder); })) continue;
        std::error_code unseen;
        EXPECT_FALSE(std::filesystem::exists(as_seen_by(process.pid, file), unseen)) << file;
      }
    }
    EXPECT_EQ(desktop.count("sandbox"), 0u) << desktop.out();
    EXPECT_EQ(quit_from_tray(watcher, *item, desktop), 0);
  }
}

// Where the sandbox cannot start, the windows stay closed (WebKit would end
// the whole program), none shows even for a moment, and the tray goes on.
TEST_F(DesktopSession, WithoutItsSandboxNoWindowOpensAndTheTrayStays) {
  struct Case {
    const char* name;
    DesktopOptions options;
    std::string why;
  };
  const std::string install = " cannot be run; install the packages bubblewrap and xdg-dbus-proxy";
  const std::vector<Case> cases{
      {"bubblewrap missing", through_unshare({"--mount"}, "mount --bind /dev/null /usr/bin/bwrap && " + kAsAUser),
       "/usr/bin/bwrap" + install},
      {"D-Bus proxy missing",
       through_unshare({"--mount"}, "mount --bind /dev/null /usr/bin/xdg-dbus-proxy && " + kAsAUser),
       "/usr/bin/xdg-dbus-proxy" + install},
      // WebKit would start the web process, then end the program when the
      // proxy beside it fails.
      {"D-Bus proxy failing",
       through_unshare({"--mount"}, "mount --bind /bin/false /usr/bin/xdg-dbus-proxy && " + kAsAUser),
       "/usr/bin/xdg-dbus-proxy did not start: it exited with status 1; install the packages bubblewrap and "
       "xdg-dbus-proxy"},
      // Room for one namespace more: the user's own.
      {"no user namespaces left",
       through_unshare({"--user", "--map-root-user"}, "echo 1 >/proc/sys/user/max_user_namespaces && " + kAsAUser),
       "bwrap: Creating new namespace failed: nesting depth or /proc/sys/user/max_*_namespaces exceeded (ENOSPC); "
       "allow unprivileged user namespaces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = watcher.items().size();
    DesktopProcess desktop(c.options);
    ASSERT_TRUE(started_daemon(desktop)) << desktop.out() << desktop.err();
    const auto item = new_item(watcher, before);
    ASSERT_TRUE(item);
    MapWatch maps;
    ask_for_a_window(desktop);
    ASSERT_TRUE(desktop.wait_for_line("ERROR vorn_desktop: web half not loaded")) << desktop.out();
    const auto lines = desktop.lines();
    const auto error = std::ranges::find_if(lines, [](const std::string& line) { return line.find("ERROR") != std::string::npos; });
    ASSERT_NE(error, lines.end());
    EXPECT_NE(error->find("error=the web processes' sandbox cannot start: " + c.why), std::string::npos) << *error;
    // A second request is refused without another line.
    ask_for_a_window(desktop);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(desktop.count("ERROR"), 1u) << desktop.out();
    EXPECT_TRUE(X11Windows().all().empty());
    EXPECT_FALSE(maps.wait_for_map(0ms)) << "a window was shown";
    EXPECT_TRUE(web_processes_below(desktop.pid()).empty());
    EXPECT_EQ(quit_from_tray(watcher, *item, desktop), 0);
  }
}

// The user's own off switch opens the windows without the sandbox, and says
// so at every start.
TEST_F(DesktopSession, TheUsersOffSwitchOpensWindowsUnsandboxedWithAWarning) {
  DesktopProcess desktop({.env = {{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}}});
  ASSERT_TRUE(started_daemon(desktop));
  const auto item = watcher.wait_for_item();
  ASSERT_TRUE(item);
  ask_for_a_window(desktop);
  ASSERT_TRUE(desktop.wait_for_line(
      "WARN vorn_desktop: web processes run without their sandbox: the user turned it off "
      "variable=WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"));
  X11Windows x11;
  EXPECT_TRUE(eventually([&] {
    const auto wizard = x11.by_role("wizard");
    return wizard && wizard->viewable;
  }));
  std::vector<WebProcess> web;
  ASSERT_TRUE(eventually([&] {
    web = web_processes_below(desktop.pid());
    return !web.empty();
  }));
  EXPECT_EQ(web.front().between, std::vector<std::string>{}) << "a child of the desktop itself";
  EXPECT_EQ(desktop.count("ERROR"), 0u) << desktop.out();
  EXPECT_EQ(quit_from_tray(watcher, *item, desktop), 0);
}

// Docks match a window to its launcher by the launcher's StartupWMClass.
TEST_F(DesktopSession, TheWindowsClassIsTheOneLaunchersStartupWMClass) {
  DesktopProcess desktop({.env = {{"VORN_DEV", std::nullopt}, {"VORN_FORCE_WIZARD", "1"}}});
  X11Windows x11;
  std::optional<X11Windows::Window> shell;
  ASSERT_TRUE(eventually([&] { return (shell = x11.by_role("shell")).has_value(); })) << desktop.out();
  ASSERT_TRUE(desktop.wait_for_line("vorn:// scheme registered"));
  const auto entry = desktop.home() / ".local/share/applications" / (std::string(core::build::kAppId) + ".desktop");
  const std::string text = read_all(entry);
  static const std::regex key(R"((^|\n)StartupWMClass=([^\n]*)\n)");
  std::smatch startup_class;
  ASSERT_TRUE(std::regex_search(text, startup_class, key)) << text;
  EXPECT_EQ(shell->wm_class, startup_class[2].str());
  EXPECT_EQ(shell->wm_class, core::build::kAppId);
  EXPECT_FALSE(std::filesystem::exists(entry.parent_path() / "vorn-router.desktop"));
}

TEST_F(DesktopSession, HandedOverLinksReachTheSignInAndNoLogShowsTheKey) {
  const std::string key = "vk-" + std::string(40, 'a');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool reaches_sign_in;
  };
  const std::vector<Case> cases{
      {"our link", {"vorn://auth?token=" + key + "&state=x"}, true},
      {"scheme in capitals", {"VORN://auth?token=" + key + "&state=x"}, true},
      {"an extra argument", {"vorn://auth?token=" + key + "&state=x", "more"}, false},
      {"another scheme", {"https://vorn.dev/auth?token=" + key + "&state=x"}, false},
  };
  DesktopProcess first({.env = {{"SPDLOG_LEVEL", "vorn_desktop=debug,warn"}}});
  ASSERT_TRUE(watcher.wait_for_item());
  ASSERT_TRUE(first.wait_for_line("vorn:// scheme registered"));
  std::size_t rejected = 0;
  {
    SCOPED_TRACE("gio open, through the registered handler");
    DesktopProcess gio({.program = "/usr/bin/gio", .args = {"open", "vorn://auth?token=" + key + "&state=x"},
                        .root = first.root()});
    EXPECT_EQ(gio.wait_exit(), 0) << gio.err();
    ++rejected;
    EXPECT_TRUE(eventually([&] {
      return first.count("WARN vorn_desktop::deep_link: deep-link rejected: no matching pending sign-in") == rejected;
    })) << first.out();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopProcess second({.args = c.args, .root = first.root()});
    EXPECT_EQ(second.wait_exit(), 0);
    if (c.reaches_sign_in) {
      ++rejected;
      EXPECT_TRUE(eventually([&] {
        return first.count("WARN vorn_desktop::deep_link: deep-link rejected: no matching pending sign-in") == rejected;
      }));
    } else {
      std::this_thread::sleep_for(500ms);
      EXPECT_EQ(first.count("deep-link"), rejected * 2) << first.out();  // each handled link: DEBUG and WARN
    }
    EXPECT_EQ(second.out().find(key), std::string::npos);
  }
  EXPECT_EQ(first.out().find(key), std::string::npos);
  EXPECT_EQ(first.err().find(key), std::string::npos);
}

TEST_F(DesktopSession, ALinkItWasStartedWithLeavesNoTokenInItsCommandLine) {
  const std::string token = "vk-" + std::string(40, 'b');
  DesktopProcess desktop({.args = {"vorn://auth?token=" + token + "&state=x"}});
  ASSERT_TRUE(watcher.wait_for_item()) << desktop.out();
  const std::string cmdline = read_all("/proc/" + std::to_string(desktop.pid()) + "/cmdline");
  EXPECT_EQ(cmdline.find(token), std::string::npos);
  EXPECT_NE(cmdline.find("vorn://auth?token=" + std::string(token.size(), 'x') + "&state=x"), std::string::npos)
      << cmdline;
}

// Stock GNOME: no StatusNotifierWatcher and no legacy tray, so the icon
// shows nowhere and each launch opens the shell window instead.
TEST(DesktopWithoutTray, EachLaunchOpensTheShellWindow) {
  DesktopProcess first;
  X11Windows x11;
  const auto shell_viewable = [&] {
    const auto shell = x11.by_role("shell");
    return shell && shell->viewable;
  };
  ASSERT_TRUE(eventually(shell_viewable)) << first.out();
  EXPECT_EQ(first.count("INFO vorn_desktop: no tray host shows the icon; the shell window opens at each launch"), 1u);
  x11.request_close(x11.by_role("shell")->id);
  ASSERT_TRUE(eventually([&] { return !shell_viewable(); }));

  DesktopProcess second({.root = first.root()});
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_TRUE(eventually(shell_viewable));
  EXPECT_EQ(x11.with_role("shell").size(), 1u);
  EXPECT_FALSE(x11.by_role("wizard").has_value());
  EXPECT_TRUE(process_running(first.pid()));
}

// Without a StatusNotifier host the indicator makes its legacy icon, on
// X11, in our process. The library's look for the icon's folder in our icon
// theme ran past the end of the theme's path list there, a SEGV whenever
// the memory after the list did not stop it: under ASan, with one data
// folder more than the machine's, in most runs. Four runs, since memory
// layout decides.
TEST(DesktopWithoutTray, TheLegacyFallbackIconIsMadeAndTheProgramRunsOn) {
  for (int run = 1; run <= 4; ++run) {
    SCOPED_TRACE(run);
    DesktopProcess desktop({.env = {{"SPDLOG_LEVEL", "vorn_desktop=debug"},
                                    {"XDG_DATA_DIRS", "/usr/local/share:/usr/share:/nonexistent/vorn-data"}}});
    ASSERT_TRUE(desktop.wait_for_line("DEBUG vorn_desktop::tray: no StatusNotifier host: a legacy tray icon stands in"))
        << desktop.out() << desktop.err();
    // It runs on: the shell window, opened for want of a tray, comes up, and
    // a SIGTERM ends it as Quit does.
    X11Windows x11;
    EXPECT_TRUE(eventually([&] {
      const auto shell = x11.by_role("shell");
      return shell && shell->viewable;
    })) << desktop.out() << desktop.err();
    desktop.signal(SIGTERM);
    EXPECT_EQ(desktop.wait_exit(), 0) << desktop.err();
  }
}

// A legacy (XEmbed) system tray, Debian's trayer, running until the end of
// the test: it takes tray icons in once it owns the tray's selection.
class LegacyTray {
 public:
  LegacyTray() {
    const char* argv[] = {"/usr/bin/trayer", "--edge", "top", nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, argv[0], &quiet, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&quiet);
  }
  ~LegacyTray() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  LegacyTray(const LegacyTray&) = delete;
  LegacyTray& operator=(const LegacyTray&) = delete;

  // Whether it took the tray's selection within the limit.
  bool wait_ready() const {
    X11Windows x11;
    return pid_ > 0 && eventually([&] { return x11.selection_owned("_NET_SYSTEM_TRAY_S0"); });
  }

 private:
  pid_t pid_ = -1;
};

// Beside a legacy tray and no StatusNotifier host, the tray icon is taken in
// there, and the start logs no critical: the indicator library's own legacy
// icon renamed itself once the tray had taken it, which GTK did by making it
// anew, and GDK met with "gdk_window_thaw_toplevel_updates: assertion …
// failed".
TEST(DesktopWithoutTray, ALegacyTrayTakesTheIconInWithoutACritical) {
  if (!std::filesystem::exists("/usr/bin/trayer")) GTEST_SKIP() << "no legacy tray here (Debian's trayer)";
  LegacyTray tray;
  ASSERT_TRUE(tray.wait_ready());
  DesktopProcess desktop({.env = {{"SPDLOG_LEVEL", "vorn_desktop=debug,info"}}});
  ASSERT_TRUE(desktop.wait_for_line("no StatusNotifier host: a legacy tray icon stands in")) << desktop.out();
  X11Windows x11;
  ASSERT_TRUE(eventually([&] { return x11.embedded(std::string(desktop::config::kWindowClass)); })) << desktop.out();
  ASSERT_TRUE(desktop.wait_for_line("vorn-daemon listening on")) << desktop.out();
  EXPECT_EQ(errors_and_criticals(desktop), std::vector<std::string>{}) << desktop.err();
  EXPECT_FALSE(x11.by_role("shell").has_value()) << "a tray shows the icon: no window of its own";
  desktop.signal(SIGTERM);
  EXPECT_EQ(desktop.wait_exit(), 0);
}

// The autostart entry, written as "Launch Vorn at login" writes it, run as a
// session runs its log-in programs (Debian's dex): the tray and the daemon
// come up and no window opens, with a tray host and without one. The runner
// leaves the program running on its own; the test ends it.
class StartedAtLogIn {
 public:
  StartedAtLogIn() {
    // The runner reads the user's folder and the system folders; the
    // machine's own /etc/xdg/autostart is not the test's to start.
    const auto folders = desktop::launcher::AutostartFolders{root_.path() / "home/.config/autostart", {}};
    EXPECT_TRUE(desktop::launcher::turn_autostart_on(folders, bin() / "vorn-desktop"));
    runner_.emplace(DesktopOptions{.program = VORN_DEX,
                                   .args = {"--autostart", "--wait"},
                                   .env = {{"XDG_CONFIG_DIRS", (root_.path() / "system-config").string()}},
                                   .root = root_.path()});
  }
  ~StartedAtLogIn() {
    if (const auto pid = desktop_pid()) {
      ::kill(*pid, SIGTERM);
      eventually([&] { return !process_running(*pid); });
    }
  }
  DesktopProcess& runner() { return *runner_; }
  // The program the runner started, which it leaves to run on its own: the
  // vorn-desktop with this start's runtime folder.
  std::optional<pid_t> desktop_pid() const {
    const std::string runtime = "XDG_RUNTIME_DIR=" + (root_.path() / "run").string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const auto pid = static_cast<pid_t>(std::stoi(name));
      if (read_all(entry.path() / "comm") == "vorn-desktop\n" && environ_has(pid, runtime)) return pid;
    }
    return std::nullopt;
  }

 private:
  TempDir root_;
  std::optional<DesktopProcess> runner_;
};

TEST_F(DesktopSession, StartedAtLogInTheTrayAndDaemonComeUpAndNoWindowOpens) {
  StartedAtLogIn login;
  DesktopProcess& desktop = login.runner();
  ASSERT_TRUE(started_daemon(desktop)) << desktop.out() << desktop.err();
  ASSERT_TRUE(watcher.wait_for_item()) << desktop.out();
  ASSERT_TRUE(desktop.wait_for_line("INFO vorn_desktop: started in the background; a window opens only for set-up"));
  ASSERT_TRUE(login.desktop_pid());
  EXPECT_TRUE(eventually(port_7878_listening));
  X11Windows x11;
  EXPECT_FALSE(eventually([&] { return x11.by_role("shell").has_value(); }, 3s)) << "no window of its own";
}

TEST(DesktopWithoutTray, StartedAtLogInNoWindowOpensEvenWithoutATray) {
  StartedAtLogIn login;
  DesktopProcess& desktop = login.runner();
  ASSERT_TRUE(desktop.wait_for_line("INFO vorn_desktop: started in the background; a window opens only for set-up"))
      << desktop.out() << desktop.err();
  ASSERT_TRUE(started_daemon(desktop)) << desktop.out();
  X11Windows x11;
  EXPECT_FALSE(eventually([&] { return x11.by_role("shell").has_value(); }, 3s)) << "no window of its own";
  EXPECT_EQ(desktop.count("the shell window opens at each launch"), 0u);
}

// An installed copy that moved: its next start points the entry at itself.
TEST_F(DesktopSession, AnAutostartEntryOfAMovedProgramIsPointedHereAtStart) {
  TempDir root;
  const auto folders = desktop::launcher::AutostartFolders{root.path() / "home/.config/autostart", {}};
  ASSERT_TRUE(desktop::launcher::turn_autostart_on(folders, "/opt/old place/vorn-desktop"));
  DesktopProcess desktop({.root = root.path()});
  ASSERT_TRUE(desktop.wait_for_line("INFO vorn_desktop: autostart entry now starts this program")) << desktop.out();
  const std::string entry = read_all(root.path() / "home/.config/autostart" / (std::string(core::build::kAppId) + ".desktop"));
  EXPECT_NE(entry.find("\nExec=\"" + (bin() / "vorn-desktop").string() + "\" --background\n"), std::string::npos) << entry;
}

TEST_F(DesktopSession, ColourAndFilterFollowTheEnvironment) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool coloured;
    bool info;
    bool tray_debug;
  };
  const std::vector<Case> cases{
      // Its output is a file here: plain, whatever NO_COLOR says (the
      // daemon's test shows colour on a terminal).
      {"NO_COLOR unset", {{"NO_COLOR", std::nullopt}}, false, true, false},
      {"NO_COLOR empty", {{"NO_COLOR", ""}}, false, true, false},
      {"NO_COLOR 1", {{"NO_COLOR", "1"}}, false, true, false},
      {"SPDLOG_LEVEL unset", {{"SPDLOG_LEVEL", std::nullopt}}, false, true, false},
      {"debug for the desktop", {{"SPDLOG_LEVEL", "vorn_desktop=debug"}}, false, true, true},
      {"one bad piece", {{"SPDLOG_LEVEL", "vorn_desktop=debug,x=loud"}}, false, true, false},
      {"empty: errors only", {{"SPDLOG_LEVEL", ""}}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = watcher.items().size();
    DesktopProcess desktop({.env = c.env});
    ASSERT_TRUE(eventually([&] { return watcher.items().size() > before; }));
    ASSERT_TRUE(eventually(port_7878_listening));
    desktop.signal(SIGTERM);
    ASSERT_EQ(desktop.wait_exit(), 0);
    const std::string out = desktop.out();
    EXPECT_EQ(out.find("\x1b[") != std::string::npos, c.coloured) << out;
    EXPECT_EQ(out.find("started bundled vorn-daemon") != std::string::npos, c.info) << out;
    EXPECT_EQ(out.find("DEBUG\x1b") != std::string::npos || out.find("DEBUG vorn_desktop::tray:") != std::string::npos,
              c.tray_debug)
        << out;
  }
}

TEST_F(DesktopSession, AFailedSetupEndsWith101AndShowsNoTray) {
  DesktopProcess desktop({.env = {{"XDG_RUNTIME_DIR", "/proc/self"}}});
  EXPECT_EQ(desktop.wait_exit(), 101);
  EXPECT_NE(desktop.err().find("vorn-desktop: setup hook failed: tray icon image: "), std::string::npos)
      << desktop.err();
  EXPECT_TRUE(watcher.items().empty());
  // The daemon it started before failing ends with it.
  const auto pid = started_daemon(desktop);
  ASSERT_TRUE(pid);
  EXPECT_TRUE(eventually([&] { return !process_running(*pid); }));
}

}  // namespace
}  // namespace vorn::testkit
