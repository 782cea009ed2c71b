/*
 * Runs one table of display and runtime-folder settings through wayland_display_for_web and checks
 * which of three outcomes each gives: the display left as it is, a new name relative to the
 * runtime folder, or a refusal that tells the user what to change. A row describes its outcome by
 * the new name and the error, and the loop picks its checks by whether the error is empty.
 */
#include "desktop/web_host/wayland_display.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::desktop::web_host {
namespace {

TEST(WaylandDisplay, APathIsNamedFromTheRuntimeFolderOrRefusedWithHowToMendIt) {
  const std::string outside =
      "the web processes cannot reach the display: WAYLAND_DISPLAY=/tmp/sway/wayland-1 lies outside XDG_RUNTIME_DIR "
      "(/run/user/1000), the one folder of it their sandbox shows them; put the socket (or a link to it) in that "
      "folder and set WAYLAND_DISPLAY to its name there, such as wayland-0";
  const std::string no_runtime =
      "the web processes cannot reach the display: WAYLAND_DISPLAY=/run/user/1000/wayland-1 names its socket by a "
      "path, and XDG_RUNTIME_DIR, the one folder of it their sandbox shows them, is not set; set XDG_RUNTIME_DIR to "
      "the folder holding the socket and WAYLAND_DISPLAY to the socket's name there";
  struct Case {
    const char* name;
    std::optional<std::string> display;
    std::optional<std::string> runtime;
    std::optional<std::string> named;  // the new name; none: left as it is
    std::string error;                 // empty: no error
  };
  // Paths are compared by folder, not by leading text: /run/user/10000/wayland-1 begins with
  // /run/user/1000 yet lies outside it. Dots are resolved first, so
  // /run/user/1000/../2000/wayland-1 means /run/user/2000/wayland-1 and is refused, while /./
  // simply drops out. An empty or relative runtime folder is treated like an unset one.
  const std::vector<Case> cases{
      {"a name", "wayland-1", "/run/user/1000", std::nullopt, ""},
      {"unset", std::nullopt, "/run/user/1000", std::nullopt, ""},
      {"a name without a runtime folder", "wayland-1", std::nullopt, std::nullopt, ""},
      {"a path inside", "/run/user/1000/wayland-1", "/run/user/1000", "wayland-1", ""},
      {"a path inside, runtime folder with a slash", "/run/user/1000/wayland-1", "/run/user/1000/", "wayland-1", ""},
      {"a path in a folder inside", "/run/user/1000/sway/wayland-1", "/run/user/1000", "sway/wayland-1", ""},
      {"a path with a dot", "/run/user/1000/./wayland-1", "/run/user/1000", "wayland-1", ""},
      {"a path outside", "/tmp/sway/wayland-1", "/run/user/1000", std::nullopt, outside},
      {"a path beside with a longer name", "/run/user/10000/wayland-1", "/run/user/1000", std::nullopt,
       "WAYLAND_DISPLAY=/run/user/10000/wayland-1 lies outside XDG_RUNTIME_DIR (/run/user/1000)"},
      {"a path that climbs out", "/run/user/1000/../2000/wayland-1", "/run/user/1000", std::nullopt,
       "lies outside XDG_RUNTIME_DIR"},
      {"the runtime folder itself", "/run/user/1000", "/run/user/1000", std::nullopt, "lies outside XDG_RUNTIME_DIR"},
      {"no runtime folder", "/run/user/1000/wayland-1", std::nullopt, std::nullopt, no_runtime},
      {"an empty runtime folder", "/run/user/1000/wayland-1", "", std::nullopt, "is not set"},
      {"a relative runtime folder", "/run/user/1000/wayland-1", "run", std::nullopt, "is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto named = wayland_display_for_web(c.display, c.runtime);
    if (!c.error.empty()) {
      ASSERT_FALSE(named);
      // The expected text is searched for within the message, so a row may give just the part that
      // tells its case apart.
      EXPECT_NE(named.error().find(c.error), std::string::npos) << named.error();
      continue;
    }
    ASSERT_TRUE(named) << named.error();
    // Both sides are optional: a plain name that came back rewritten, even to itself, would fail
    // here.
    EXPECT_EQ(*named, c.named);
  }
}

}  // namespace
}  // namespace vorn::desktop::web_host
