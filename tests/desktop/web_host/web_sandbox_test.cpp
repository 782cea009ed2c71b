/*
 * Checks when the web processes' sandbox is reported as able to start, and the exact text given
 * when it is not. Small shell scripts in a temporary folder take the place of bubblewrap and the
 * D-Bus proxy, so that different failures can be produced at will; other rows use the machine's
 * own tools and pass only where these work. Every row goes through check_web_sandbox under its own
 * log capture, which shows whether the warning about a sandbox turned off was written.
 */
#include "desktop/web_host/web_sandbox.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::web_host {
namespace {

using testkit::TempDir;

constexpr const char* kOffWarning =
    "warning vorn_desktop: web processes run without their sandbox: the user turned it off "
    "variable=WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// A stand-in for bubblewrap: a script with the given body.
std::filesystem::path tool(const TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir.path() / name;
  testkit::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// On a Wayland display named so, with the machine's tools.
SandboxNeeds wayland(const std::string& display) {
  // The tools stay at their defaults. The off switch is set to nothing explicitly, so the row does
  // not hang on that member's default.
  return {.off_switch = std::nullopt, .wayland_display = display, .runtime_dir = "/run/user/1000"};
}

TEST(WebSandbox, StartsOnlyWithBothToolsNamespacesAndTheDisplayOrWhenTheUserTurnedItOff) {
  TempDir dir;
  const auto missing = dir.path() / "missing";
  // Writes two lines to the error output; the expected messages carry the first one alone.
  const auto refusing = tool(dir, "refusing", "echo 'bwrap: Creating new namespace failed: Operation not permitted' >&2\n"
                                             "echo 'second line' >&2\nexit 1\n");
  // Fails without output, so the message has to fall back: to the exit status for the proxy, to a
  // bare "failed" for bubblewrap.
  const auto silent = tool(dir, "silent", "exit 1\n");
  // Not made executable, unlike the files from tool(); it must be reported in the same words as a
  // missing file.
  const auto not_executable = dir.path() / "plain";
  testkit::write_file(not_executable, "#!/bin/sh\n");
  struct Case {
    const char* name;
    SandboxNeeds needs;
    std::optional<std::string> error;  // nothing: it can start
    bool warned;
  };
  const SandboxNeeds real{.off_switch = std::nullopt, .wayland_display = std::nullopt};
  const std::string cannot = "the web processes' sandbox cannot start: ";
  const std::string install = "; install the packages bubblewrap and xdg-dbus-proxy";
  const std::string namespaces =
      "; allow unprivileged user namespaces (sysctl user.max_user_namespaces above 0; on Debian also "
      "kernel.unprivileged_userns_clone=1)";
  // The off switch outweighs the other checks: once the user has turned the sandbox off, a missing
  // bubblewrap or a display out of reach is no error. An empty value still turns the sandbox off,
  // while "0" leaves it on, so that row fails on the missing tool again.
  const std::vector<Case> cases{
      {"this machine's tools", real, std::nullopt, false},
      {"no bubblewrap", {.bubblewrap = missing, .off_switch = std::nullopt},
       cannot + missing.string() + " cannot be run" + install, false},
      {"bubblewrap not executable", {.bubblewrap = not_executable, .off_switch = std::nullopt},
       cannot + not_executable.string() + " cannot be run" + install, false},
      {"no D-Bus proxy", {.dbus_proxy = missing, .off_switch = std::nullopt},
       cannot + missing.string() + " cannot be run" + install, false},
      // WebKit ends the whole program when the proxy it starts fails.
      {"a D-Bus proxy that fails", {.dbus_proxy = silent, .off_switch = std::nullopt},
       cannot + silent.string() + " did not start: it exited with status 1" + install, false},
      {"a D-Bus proxy that fails with a word", {.dbus_proxy = refusing, .off_switch = std::nullopt},
       cannot + refusing.string() + " did not start: bwrap: Creating new namespace failed: Operation not permitted" +
           install,
       false},
      {"namespaces refused", {.bubblewrap = refusing, .off_switch = std::nullopt},
       cannot + "bwrap: Creating new namespace failed: Operation not permitted" + namespaces, false},
      {"a failure without a word", {.bubblewrap = silent, .off_switch = std::nullopt},
       cannot + silent.string() + " failed" + namespaces, false},
      {"turned off by the user", {.bubblewrap = missing, .off_switch = "1"}, std::nullopt, true},
      {"off switch empty", {.bubblewrap = missing, .off_switch = ""}, std::nullopt, true},
      {"off switch 0 leaves it on", {.bubblewrap = missing, .off_switch = "0"},
       cannot + missing.string() + " cannot be run" + install, false},
      // Wayland: the display's socket is shown them in the runtime folder.
      {"a display by name", wayland("wayland-1"), std::nullopt, false},
      {"a display by a path inside the runtime folder", wayland("/run/user/1000/wayland-1"), std::nullopt, false},
      {"a display by a path outside", wayland("/tmp/wayland-1"),
       "the web processes cannot reach the display: WAYLAND_DISPLAY=/tmp/wayland-1 lies outside XDG_RUNTIME_DIR "
       "(/run/user/1000), the one folder of it their sandbox shows them; put the socket (or a link to it) in that "
       "folder and set WAYLAND_DISPLAY to its name there, such as wayland-0",
       false},
      {"a display out of reach, sandbox turned off",
       {.off_switch = "1", .wayland_display = "/tmp/wayland-1", .runtime_dir = "/run/user/1000"}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row and before the check, so a warning from an earlier row is not
    // counted.
    testkit::LogCapture log;
    const auto checked = check_web_sandbox(c.needs);
    if (c.error) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *c.error);
    } else {
      EXPECT_TRUE(checked) << checked.error();
    }
    // Checked for failing rows too: the warning must appear once when the user turned the sandbox
    // off and not at all otherwise.
    EXPECT_EQ(log.count(kOffWarning), c.warned ? 1u : 0u) << testing::PrintToString(log.lines());
  }
}

}  // namespace
}  // namespace vorn::desktop::web_host
