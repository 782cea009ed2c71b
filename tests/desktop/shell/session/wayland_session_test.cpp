// The real vorn-desktop on a headless Wayland compositor (sway, through
// tests/desktop/session/in-session --wayland), with no tray host on the
// session bus: stock GNOME's case.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <csignal>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "core/file_read.hpp"
#include "core/platform/env.hpp"
#include "desktop/glib/handle.hpp"
#include "tests/desktop/kit/sway_windows.hpp"
#include "tests/desktop/kit/web_processes.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/desktop_process.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::testkit {
namespace {

using namespace std::chrono_literals;

// The shell's title, "Vorn Router" until its page names its view ("Tools —
// Vorn Router").
constexpr std::string_view kProduct = "Vorn Router";

std::filesystem::path screenshots() { return std::filesystem::path(VORN_BINARY_DIR) / "screenshots" / "wayland"; }

std::optional<SwayWindow> shell_window() {
  for (const auto& w : sway_windows()) {
    if (w.title == kProduct || w.title.ends_with(std::string(" \u2014 ") + std::string(kProduct))) return w;
  }
  return std::nullopt;
}

// Lines GLib and GTK write for a failed assertion or a critical, on
// standard error or through our log.
// A web process's own bus connection (to the accessibility bus, through
// WebKit's sandbox proxy) may be closed under it while the session's
// accessibility bus starts; WebKit then reports each message it could not
// send. That is the session's and WebKit's, not the program's.
bool web_process_bus_closed(const std::string& line) {
  return line.starts_with("(WebKitWebProcess:") && line.find("GLib-GIO-CRITICAL") != std::string::npos &&
         line.ends_with("message: The connection is closed");
}

std::vector<std::string> criticals(const DesktopProcess& desktop) {
  std::vector<std::string> out;
  std::istringstream all(desktop.out() + desktop.err());
  for (std::string line; std::getline(all, line);) {
    if (web_process_bus_closed(line)) continue;
    if (line.find("CRITICAL") != std::string::npos || line.find("assertion") != std::string::npos ||
        line.find(" ERROR ") != std::string::npos) {
      out.push_back(line);
    }
  }
  return out;
}

// The number of colours in a picture below its top 60 rows (sway's title
// bar, whose text alone has many): a page that painted has many, a bare
// window one.
std::size_t colours(const std::filesystem::path& png) {
  desktop::glib::Handle<GError> error;
  auto image = desktop::glib::adopt(gdk_pixbuf_new_from_file(png.c_str(), error.out()));
  if (!image) return 0;
  std::set<std::uint32_t> seen;
  const int channels = gdk_pixbuf_get_n_channels(image.get());
  for (int y = 60; y < gdk_pixbuf_get_height(image.get()); y += 2) {
    const guchar* row = gdk_pixbuf_get_pixels(image.get()) + y * gdk_pixbuf_get_rowstride(image.get());
    for (int x = 0; x < gdk_pixbuf_get_width(image.get()); x += 2) {
      const guchar* p = row + x * channels;
      seen.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  }
  return seen.size();
}

// The first-run opening (VORN_FORCE_WIZARD) shows the shell window whatever
// the tray does.
DesktopOptions forced_shell(std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
  env.emplace_back("VORN_DEV", std::nullopt);
  env.emplace_back("VORN_FORCE_WIZARD", "1");
  return {.env = std::move(env)};
}

TEST(WaylandSession, TheShellWindowCarriesTheAppIdAndTheStartLogsNoCritical) {
  DesktopProcess desktop(forced_shell());
  std::optional<SwayWindow> shell;
  ASSERT_TRUE(eventually([&] { return (shell = shell_window()).has_value(); })) << desktop.out();
  EXPECT_EQ(shell->app_id, core::build::kAppId);
  // By then the tray has looked for a host, found none and settled.
  EXPECT_TRUE(desktop.wait_for_line("no tray host shows the icon")) << desktop.out();

  // The page painted: the picture is of the pages, not of an empty window.
  const auto picture = screenshots() / "shell.png";
  EXPECT_TRUE(eventually([&] { return sway_screenshot(picture) && colours(picture) > 64; })) << picture;
  EXPECT_EQ(criticals(desktop), std::vector<std::string>{}) << desktop.err();
  EXPECT_EQ(sway_windows().size(), 1u);
}

// A second launch's activation token (XDG_ACTIVATION_TOKEN from a Wayland
// launcher, DESKTOP_STARTUP_ID from an older one) is what the first
// instance presents its window with; the compositor then may give it the
// focus. Read from the first instance's protocol log.
TEST(WaylandSession, ASecondLaunchPresentsTheWindowWithItsActivationToken) {
  DesktopProcess first(forced_shell({{"WAYLAND_DEBUG", "client"}}));
  ASSERT_TRUE(eventually([&] { return shell_window().has_value(); })) << first.out();
  struct Case {
    const char* variable;
    const char* token;
  };
  for (const Case& c : {Case{"XDG_ACTIVATION_TOKEN", "vorn-test-token-1"}, Case{"DESKTOP_STARTUP_ID", "vorn-test-token-2"}}) {
    SCOPED_TRACE(c.variable);
    DesktopProcess second({.env = {{c.variable, c.token}}, .root = first.root()});
    EXPECT_EQ(second.wait_exit(), 0);
    const std::string request = ".activate(\"" + std::string(c.token) + "\", wl_surface@";
    EXPECT_TRUE(eventually([&] { return first.err().find(request) != std::string::npos; }));
  }
}

// Wayland lets WAYLAND_DISPLAY name the socket by its path. Inside the
// runtime folder, the one the web processes' sandbox shows them, they are
// handed its name there and draw. (The program died with SIGTRAP here.)
TEST(WaylandSession, ADisplayNamedByAPathInTheRuntimeFolderDraws) {
  TempDir root;
  // The session's socket, linked into the runtime folder (run/wayland-0).
  DesktopOptions options = forced_shell({{"WAYLAND_DISPLAY", (root.path() / "run" / "wayland-0").string()}});
  options.root = root.path();
  DesktopProcess desktop(std::move(options));
  ASSERT_TRUE(eventually([&] { return shell_window().has_value(); })) << desktop.out() << desktop.err();
  const auto picture = screenshots() / "shell-display-named-by-path.png";
  EXPECT_TRUE(eventually([&] { return sway_screenshot(picture) && colours(picture) > 64; })) << picture;
  std::vector<WebProcess> web;
  ASSERT_TRUE(eventually([&] { return !(web = web_processes_below(desktop.pid())).empty(); }));
  for (const WebProcess& process : web) {
    const auto env = core::read_file_capped("/proc/" + std::to_string(process.pid) + "/environ", 1 << 20);
    ASSERT_TRUE(env);
    EXPECT_NE(env->find(std::string("\0WAYLAND_DISPLAY=wayland-0\0", 27)), std::string::npos);
  }
  EXPECT_EQ(criticals(desktop), std::vector<std::string>{}) << desktop.err();
  EXPECT_TRUE(process_running(desktop.pid()));
}

// Outside that folder no web process could reach the display: no window
// opens, one ERROR line says why and how to mend it, and the program goes
// on, a launch still being its way in. (It died with SIGTRAP after its
// first window showed.)
TEST(WaylandSession, ADisplayOutOfTheWebProcessesReachOpensNoWindowAndSaysHowToMendIt) {
  const auto socket = core::platform::env_var("WAYLAND_DISPLAY");
  ASSERT_TRUE(socket && socket->starts_with('/')) << "in-session names sway's socket by its path";
  DesktopProcess desktop(forced_shell({{"WAYLAND_DISPLAY", *socket}}));
  ASSERT_TRUE(desktop.wait_for_line("ERROR vorn_desktop: web half not loaded")) << desktop.out() << desktop.err();
  const std::string why = "error=the web processes cannot reach the display: WAYLAND_DISPLAY=" + *socket +
                          " lies outside XDG_RUNTIME_DIR (" + (desktop.root() / "run").string() +
                          "), the one folder of it their sandbox shows them; put the socket (or a link to it) in "
                          "that folder and set WAYLAND_DISPLAY to its name there, such as wayland-0";
  EXPECT_EQ(desktop.count(why), 1u) << desktop.out();

  DesktopProcess second({.env = {{"WAYLAND_DISPLAY", *socket}}, .root = desktop.root()});
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_TRUE(desktop.wait_for_line("WARN vorn_desktop: single-instance shell open failed")) << desktop.out();
  std::this_thread::sleep_for(1s);  // a window would be up by now
  EXPECT_EQ(sway_windows().size(), 0u);
  EXPECT_TRUE(sway_screenshot(screenshots() / "display-out-of-reach.png"));
  EXPECT_EQ(desktop.count("ERROR"), 1u) << desktop.out();
  EXPECT_TRUE(process_running(desktop.pid()));
  desktop.signal(SIGTERM);
  EXPECT_EQ(desktop.wait_exit(), 0);
}

}  // namespace
}  // namespace vorn::testkit
