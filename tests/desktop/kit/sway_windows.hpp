#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorn::testkit {

// A window as the test's headless sway (tests/desktop/session/in-session
// --wayland) has it in its tree: what a dock or a window switcher reads.
struct SwayWindow {
  std::string app_id;
  std::string title;
  bool focused = false;
  bool visible = false;
};

// The Wayland windows sway manages now ($SWAYSOCK); none when it cannot be
// asked.
std::vector<SwayWindow> sway_windows();

// The whole output as a PNG file, as sway composites it; false when the
// picture could not be taken.
bool sway_screenshot(const std::filesystem::path& file);

}  // namespace vorn::testkit
