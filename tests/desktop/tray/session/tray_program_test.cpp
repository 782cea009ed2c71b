// The tray of the real vorn-desktop, read and clicked over dbusmenu as a
// panel does, with our vorn-daemon on 127.0.0.1:7878 in the session's own
// network namespace (tests/desktop/session/in-session --keyring).
#include <elf.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "desktop/client/ipc_client.hpp"
#include "desktop/tray/tray_menu_layout.hpp"
#include "tests/desktop/auth/browser_recorder.hpp"
#include "tests/desktop/kit/x11_windows.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/desktop_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/kit/sni_watcher.hpp"

namespace vorn::desktop::tray {
namespace {

using namespace std::chrono_literals;
using testkit::DesktopProcess;
using testkit::FakeReply;
using testkit::SniItem;
using testkit::SniMenuEntry;

constexpr char kCodexConfig[] = "# mine\nmodel = \"gpt-5\"\n";
constexpr char kOfflineWarn[] = "WARN vorn_desktop: menu refresh failed — daemon offline";

std::filesystem::path bin() { return std::filesystem::path(VORN_BINARY_DIR) / "bin"; }

// Where the last segment the loader maps from the file ends (what follows
// is symbols and debug information): the bytes a module needs whole.
std::uintmax_t loadable_end(const std::filesystem::path& module) {
  std::ifstream in(module, std::ios::binary);
  Elf64_Ehdr header{};
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  std::uintmax_t end = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    in.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
    in.read(reinterpret_cast<char*>(&segment), sizeof segment);
    if (segment.p_type == PT_LOAD) end = std::max<std::uintmax_t>(end, segment.p_offset + segment.p_filesz);
  }
  EXPECT_GT(end, 0u) << module;
  return end;
}

std::string key_attributes() { return "service " + std::string(core::build::kAppId) + " account vorn_api_key"; }

// The session's keyring is shared by every test of the run.
void clear_stored_key() {
  const int status = std::system(("secret-tool clear " + key_attributes()).c_str());
  (void)status;  // 1 when there was none
}

// Clears the stored key when the test ends, however it ends.
struct StoredKeyCleared {
  ~StoredKeyCleared() { clear_stored_key(); }
};

void store_key(const std::string& key) {
  FILE* store = ::popen(("secret-tool store --label=vorn " + key_attributes()).c_str(), "w");
  ASSERT_NE(store, nullptr);
  std::fwrite(key.data(), 1, key.size(), store);
  ASSERT_EQ(::pclose(store), 0);
}

// The entries as a panel shows them, compared with what our layout makes
// of a view model: kind, label, enabled, check state and children.
struct Shown {
  std::string label;
  bool separator = false;
  bool enabled = true;
  int toggle = -1;
  std::vector<Shown> children;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown_of(const std::vector<SniMenuEntry>& entries) {
  std::vector<Shown> out;
  for (const auto& e : entries) {
    out.push_back({e.type == "separator" ? "" : e.label, e.type == "separator", e.type == "separator" || e.enabled,
                   e.toggle_state, shown_of(e.children)});
  }
  return out;
}

std::vector<Shown> shown_of(const MenuTree& tree) {
  std::vector<Shown> out;
  for (const auto& e : tree) {
    const bool separator = e.kind == MenuEntry::Kind::Separator;
    out.push_back({e.text, separator, separator || e.enabled,
                   e.kind == MenuEntry::Kind::Check ? (e.checked ? 1 : 0) : -1, shown_of(e.children)});
  }
  return out;
}

const SniMenuEntry* find(const std::vector<SniMenuEntry>& entries, const std::string& label) {
  for (const auto& e : entries) {
    if (e.label == label) return &e;
    if (const auto* inner = find(e.children, label)) return inner;
  }
  return nullptr;
}

class TrayProgram : public ::testing::Test {
 protected:
  TrayProgram() {
    std::filesystem::create_directories(home());
    testkit::write_file(home() / ".codex" / "config.toml", kCodexConfig);
    upstream.set_handler([](const testkit::FakeRequest&) {
      return FakeReply::json(200, R"({"model":"m","usage":{"prompt_tokens":3,"completion_tokens":4}})")
          .header("x-vorn-tier-used", "vorn-fast")
          .header("x-vorn-cost-usd", "0.25")
          .header("x-vorn-model-used", "claude-haiku-4-5");
    });
  }
  void SetUp() override { ASSERT_TRUE(watcher.owned()); }

  std::filesystem::path home() const { return root.path() / "home"; }

  void start_daemon() {
    testkit::ScopedEnv at_home("HOME", home().string());
    testkit::ScopedEnv no_key("VORN_API_KEY", std::nullopt);
    daemon.reset();
    daemon = std::make_unique<testkit::DaemonProcess>(
        home(), "daemon", std::vector<std::string>{"--port", "7878", "--upstream", upstream.base_url()});
    ASSERT_TRUE(daemon->wait_listening())
        << daemon->err();
  }
  void stop_daemon() {
    ::kill(daemon->pid(), SIGTERM);
    daemon->wait_exit();
    daemon.reset();
  }
  // Starts the desktop (VORN_DEV=1: no first-run window) and waits for
  // its tray icon, the newest to register.
  void start_desktop(testkit::DesktopOptions options = {}) {
    options.root = root.path();
    const std::size_t before = watcher.items().size();
    desktop = std::make_unique<DesktopProcess>(std::move(options));
    ASSERT_TRUE(testkit::eventually([&] { return watcher.items().size() > before; }))
        << desktop->out() << desktop->err();
    item = watcher.items().back();
  }
  // A call to the daemon as the desktop makes it (its socket token).
  template <class T>
  auto as_desktop(T call) {
    testkit::ScopedEnv at_home("HOME", home().string());
    return call(client::IpcClient());
  }

  bool key_configured() {
    const auto status = as_desktop([](const client::IpcClient& c) { return c.key_status(); });
    return status && status->configured;
  }

  // Waits until the menu shows an entry with the label.
  bool wait_label(const std::string& label) {
    return testkit::eventually([&] { return find(watcher.menu(item), label) != nullptr; });
  }
  bool click(const std::string& label) {
    const auto entries = watcher.menu(item);
    const SniMenuEntry* entry = find(entries, label);
    return entry != nullptr && watcher.click(item, entry->id);
  }

  testkit::TempDir root;
  testkit::FakeUpstream upstream;
  testkit::SniWatcher watcher;
  std::unique_ptr<testkit::DaemonProcess> daemon;
  std::unique_ptr<DesktopProcess> desktop;
  SniItem item;
};

TEST_F(TrayProgram, TheMenuFollowsTheDaemonAndTheClicksChangeIt) {
  start_daemon();
  start_desktop();
  ASSERT_TRUE(wait_label("Codex CLI (not wired)")) << desktop->out();

  // 1. The layout equals our model of the daemon's answer.
  ASSERT_TRUE(testkit::eventually([&] {
    const auto model = as_desktop([](const client::IpcClient& c) { return c.menu(); });
    const auto settings = as_desktop([](const client::IpcClient& c) { return c.settings(); });
    const auto tiers = as_desktop([](const client::IpcClient& c) { return c.list_tiers(); });
    return model && settings && tiers &&
           shown_of(watcher.menu(item)) == shown_of(build_tray_menu(*model, *settings, *tiers));
  })) << testing::PrintToString(watcher.menu(item).size());
  for (const char* label : {"Vorn Router   ● ON   $0.00 today  +$0.00 saved", "Sign in…", "No activity yet",
                            "Today: 0 requests", "Connected Tools (0)", "Quit Vorn"}) {
    EXPECT_NE(find(watcher.menu(item), label), nullptr) << label;
  }

  // 2. A routed request shows in the header and the last-route line.
  ASSERT_EQ(testkit::post_chat(7878), 200);
  ASSERT_TRUE(testkit::eventually([&] {
    const auto menu = watcher.menu(item);
    return !menu.empty() && menu[0].label.starts_with("Vorn Router   ● ON   $0.25 today  +$") &&
           std::ranges::any_of(menu, [](const auto& e) { return e.label.starts_with("Just routed: "); });
  }));

  // 3. Connecting from the tray.
  const auto config = home() / ".codex" / "config.toml";
  ASSERT_TRUE(click("Codex CLI (not wired)"));
  ASSERT_TRUE(wait_label("Codex CLI · routing"));
  EXPECT_NE(testkit::read_file(home() / ".vorn" / "manifest.json").find("\"codex\""), std::string::npos);
  ASSERT_NE(find(watcher.menu(item), "    Tier · Pathfinder ▾"), nullptr);
  // A tier chosen in the tray is stored as the tool's own and shown.
  ASSERT_TRUE(click("Quick Track"));
  ASSERT_TRUE(wait_label("    Tier · Quick Track ▾"));
  const auto settings = as_desktop([](const client::IpcClient& c) { return c.settings(); });
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->tool_tier_overrides.at("codex"), "vorn-fast");
  const auto menu = watcher.menu(item);
  const SniMenuEntry* quick = find(menu, "Quick Track");
  ASSERT_NE(quick, nullptr);
  EXPECT_EQ(quick->toggle_state, 1);
  // One chosen elsewhere (a window) shows when the menu next opens.
  ASSERT_TRUE(as_desktop([](const client::IpcClient& c) {
    return c.change_settings({.tool_tier_overrides = {{"codex", "vorn-reasoning"}}});
  }));
  ASSERT_TRUE(watcher.about_to_show(item));
  ASSERT_TRUE(wait_label("    Tier · Long Mind ▾"));

  // 4. Disconnecting puts the file back; an edit of a managed value drifts.
  ASSERT_TRUE(click("Codex CLI · routing"));
  ASSERT_TRUE(wait_label("Codex CLI (not wired)"));
  EXPECT_EQ(testkit::read_file(config), kCodexConfig);
  ASSERT_TRUE(click("Codex CLI (not wired)"));
  ASSERT_TRUE(wait_label("Codex CLI · routing"));
  std::string wired = testkit::read_file(config);
  const std::string address = "127.0.0.1:7878";
  const auto at = wired.find(address);
  ASSERT_NE(at, std::string::npos) << wired;
  wired.replace(at, address.size(), "127.0.0.1:9999");
  testkit::write_file(config, wired);
  ASSERT_TRUE(wait_label("Codex CLI (changed outside Vorn)"));
  ASSERT_TRUE(click("Codex CLI (changed outside Vorn)"));
  testkit::X11Windows x11;
  EXPECT_TRUE(testkit::eventually([&] { return x11.by_role("drift-codex").has_value(); }));

  // 5. The header toggles the proxy.
  const auto entries = watcher.menu(item);
  ASSERT_FALSE(entries.empty());
  ASSERT_TRUE(click(entries[0].label));
  ASSERT_TRUE(wait_label("Vorn Router   ○ OFF   $0.25 today  +$0.00 saved"));
  EXPECT_EQ(as_desktop([](const client::IpcClient& c) { return c.status(); })->proxy_state, ipc::ProxyState::Stopped);

  // 7. Settings, then Logs, in the one shell window.
  ASSERT_TRUE(click("Settings…"));
  ASSERT_TRUE(testkit::eventually([&] { return x11.with_role("shell").size() == 1; }));
  ASSERT_TRUE(click("View Logs…"));
  std::this_thread::sleep_for(1s);  // a second window would be mapped by now
  EXPECT_EQ(x11.with_role("shell").size(), 1u);

  ASSERT_TRUE(click("Quit Vorn"));
  EXPECT_EQ(desktop->wait_exit(), 0);
}

TEST_F(TrayProgram, WebPagesOpenInTheDefaultBrowserOrWarn) {
  start_daemon();
  auth::test::BrowserRecorder recorder;
  const auto folder = recorder.folder();
  start_desktop({.env = {{"XDG_DATA_HOME", (folder / "data").string()},
                         {"XDG_CONFIG_HOME", (folder / "config").string()},
                         {"XDG_DATA_DIRS", (folder / "no-system-data").string()},
                         {"XDG_CONFIG_DIRS", (folder / "no-system-config").string()}}});
  ASSERT_TRUE(wait_label("Open Dashboard ↗"));
  ASSERT_TRUE(click("Open Dashboard ↗"));
  ASSERT_TRUE(recorder.wait_for_launches(1));
  EXPECT_EQ(recorder.launches()[0], std::vector<std::string>{std::string(core::build::kWebBase) + "/dashboard"});
  ASSERT_TRUE(click("Quit Vorn"));
  EXPECT_EQ(desktop->wait_exit(), 0);

  // No handler at all for https.
  testkit::TempDir empty;
  start_desktop({.env = {{"XDG_DATA_HOME", (empty.path() / "data").string()},
                         {"XDG_CONFIG_HOME", (empty.path() / "config").string()},
                         {"XDG_DATA_DIRS", (empty.path() / "none").string()},
                         {"XDG_CONFIG_DIRS", (empty.path() / "none").string()}}});
  ASSERT_TRUE(wait_label("Open Dashboard ↗"));
  ASSERT_TRUE(click("Open Dashboard ↗"));
  EXPECT_TRUE(desktop->wait_for_line("WARN vorn_desktop::tray: open_url failed error=internal: failed to open url: "));
  EXPECT_EQ(desktop->count(" url=" + std::string(core::build::kWebBase) + "/dashboard"), 1u);
}

// The desktop here has no daemon beside it, so it cannot start one in the
// place of the one it found: the outage lasts until the test's daemon is
// back.
TEST_F(TrayProgram, AnOutageShowsTheLastAmountsAndARestartGetsTheStoredKeyBack) {
  const std::string key = "vk-program0123456789abcdef";
  StoredKeyCleared cleared;
  ASSERT_NO_FATAL_FAILURE(store_key(key));
  const auto repushed = [&] {
    return desktop->count("INFO vorn_desktop::menu_state: re-pushed account key to daemon (self-heal after restart)");
  };
  testkit::TempDir alone;
  std::filesystem::copy_file(bin() / "vorn-desktop", alone.path() / "vorn-desktop");
  start_daemon();
  start_desktop({.program = alone.path() / "vorn-desktop"});
  ASSERT_TRUE(wait_label("Connected Tools (0)"));
  // The daemon started without the key and got the stored one.
  ASSERT_TRUE(testkit::eventually([&] { return key_configured(); }));
  ASSERT_TRUE(testkit::eventually([&] { return repushed() == 1; }));
  stop_daemon();
  ASSERT_TRUE(wait_label("Last seen: $0.00 today  +$0.00 saved"));
  EXPECT_NE(find(watcher.menu(item), "Vorn's service is not running"), nullptr);
  EXPECT_EQ(watcher.menu(item).size(), 9u);
  EXPECT_EQ(desktop->count(kOfflineWarn), 1u);

  start_daemon();
  ASSERT_TRUE(wait_label("Connected Tools (0)"));
  EXPECT_TRUE(testkit::eventually([&] { return key_configured(); }));
  // The line follows the daemon's answer.
  EXPECT_TRUE(testkit::eventually([&] { return repushed() == 2; })) << desktop->out();
  EXPECT_EQ(desktop->out().find(key), std::string::npos);
}

// The desktop starts the daemon beside it when nothing listens on 7878. Its
// first fetch comes before the daemon listens; the next ones follow soon
// after, not 30 s later, so the menu and the stored key are there at once.
TEST_F(TrayProgram, TheDaemonItStartedIsOnlineWithTheStoredKeyAtOnce) {
  StoredKeyCleared cleared;
  ASSERT_NO_FATAL_FAILURE(store_key("vk-started0123456789abcdef"));
  start_desktop();
  ASSERT_TRUE(desktop->wait_for_line("INFO vorn_desktop: started bundled vorn-daemon")) << desktop->out();
  ASSERT_TRUE(testkit::eventually([&] { return as_desktop([](const client::IpcClient& c) { return c.status(); }).has_value(); }))
      << desktop->out();
  const auto answering = std::chrono::steady_clock::now();
  ASSERT_TRUE(testkit::eventually([&] {
    const auto status = as_desktop([](const client::IpcClient& c) { return c.status(); });
    return status && status->api_key_configured && find(watcher.menu(item), "Connected Tools (0)") != nullptr;
  })) << desktop->out();
  // A retry waits at most about as long as the daemon took to come up; the
  // fault this guards against waited 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - answering, 20s);
  EXPECT_EQ(desktop->count(kOfflineWarn), 0u);
}

TEST_F(TrayProgram, WithoutADaemonTheOfflineMenuAndQuit) {
  testkit::TempDir alone;
  std::filesystem::copy_file(bin() / "vorn-desktop", alone.path() / "vorn-desktop");
  start_desktop({.program = alone.path() / "vorn-desktop"});
  ASSERT_TRUE(wait_label("Vorn's service is not running"));
  EXPECT_EQ(watcher.menu(item).size(), 7u);
  EXPECT_EQ(desktop->count("menu refresh failed"), 0u);
  ASSERT_TRUE(click("Quit Vorn"));
  EXPECT_EQ(desktop->wait_exit(), 0);
}

// The windows live in a module loaded when the first one opens. A program
// whose module is missing, is not ours, or would not load whole runs its
// tray without windows: the reason is logged as an error once, and each
// opening after it fails with that text. A module cut short crashed the program in the loader, a FIFO
// in its place froze it, and one writable by others was loaded.
TEST_F(TrayProgram, WithoutItsWebModuleTheTrayRunsAndWindowsFail) {
  namespace fs = std::filesystem;
  // The module with only its first part, as an interrupted copy leaves it.
  const auto copy_cut = [](std::uintmax_t short_of_segments_end) {
    return [short_of_segments_end](const fs::path& at) {
      fs::copy_file(bin() / "vorn-desktop-web.so", at);
      fs::resize_file(at, loadable_end(at) - short_of_segments_end);
    };
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> place;  // puts something at the module's path
    std::string reason;
  };
  const std::vector<Case> cases{
      {"no module", [](const fs::path&) {}, "vorn-desktop-web.so: No such file or directory"},
      {"a module without the entry", [](const fs::path& at) { fs::copy_file(VORN_FOREIGN_MODULE, at); },
       "undefined symbol: vorn_desktop_make_web_half"},
      {"a module cut short in its code", copy_cut(loadable_end(bin() / "vorn-desktop-web.so") - 10'000),
       "cut short: a loadable segment ends at byte "},
      {"a module cut short in its data", copy_cut(2 * 4096), "cut short: a loadable segment ends at byte "},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       "vorn-desktop-web.so: not a regular file"},
      {"a module writable by others",
       [](const fs::path& at) {
         fs::copy_file(bin() / "vorn-desktop-web.so", at);
         fs::permissions(at, fs::perms::others_write, fs::perm_options::add);
       },
       "vorn-desktop-web.so: writable by others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir alone;
    std::filesystem::copy_file(bin() / "vorn-desktop", alone.path() / "vorn-desktop");
    c.place(alone.path() / "vorn-desktop-web.so");
    start_desktop({.program = alone.path() / "vorn-desktop"});
    ASSERT_TRUE(wait_label("Vorn's service is not running"));

    // The first opening starts the load and returns; the load's failure is
    // the one error line, and each later opening fails with its text.
    const std::string error = "ERROR vorn_desktop: web half not loaded module=" +
                              (alone.path() / "vorn-desktop-web.so").string() + " error=";
    ASSERT_TRUE(click("View Logs…"));
    ASSERT_TRUE(desktop->wait_for_line(error)) << desktop->out();
    const std::string failure = "error=web half not loaded: " + (alone.path() / "vorn-desktop-web.so").string();
    ASSERT_TRUE(click("View Logs…"));
    ASSERT_TRUE(desktop->wait_for_line("WARN vorn_desktop::tray: open shell (logs) failed " + failure))
        << desktop->out();
    ASSERT_TRUE(click("Diagnostics…"));
    ASSERT_TRUE(desktop->wait_for_line("WARN vorn_desktop::tray: open shell (diagnostics) failed " + failure));
    EXPECT_EQ(desktop->count(error), 1u) << desktop->out();
    EXPECT_EQ(desktop->count(c.reason), 3u) << desktop->out();
    // A window shown while the module loaded goes once the load fails; the
    // X server may see that a little after the log line.
    EXPECT_TRUE(testkit::eventually([] { return !testkit::X11Windows().by_role("shell").has_value(); }));

    ASSERT_TRUE(click("Quit Vorn"));
    EXPECT_EQ(desktop->wait_exit(), 0);
  }
}

TEST_F(TrayProgram, AFreshHomeOpensTheShellForSetUp) {
  testkit::DesktopOptions options;
  options.root = root.path();
  options.env.emplace_back("VORN_DEV", std::nullopt);
  std::filesystem::remove_all(home());
  clear_stored_key();
  desktop = std::make_unique<DesktopProcess>(std::move(options));
  testkit::X11Windows x11;
  EXPECT_TRUE(testkit::eventually([&] { return x11.by_role("shell").has_value(); })) << desktop->out();
  EXPECT_EQ(desktop->count("INFO vorn_desktop::first_run: first-run check no_key=true no_manifest=true "
                           "daemon_unconfigured=true decision=true"),
            1u)
      << desktop->out();
  struct stat st {};
  ASSERT_EQ(::stat((home() / ".vorn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((home() / ".vorn" / "backups").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace vorn::desktop::tray
