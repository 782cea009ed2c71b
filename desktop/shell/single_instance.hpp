#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "desktop/windows/window_control.hpp"

namespace vorn::desktop::shell {

class DeepLinks;

// The windows a second launch brings forward, the first open one first.
// "settings" and "connected-tools" belong to no window of ours today.
inline constexpr std::array<std::string_view, 6> kHandOverFocusOrder = {
    "wizard", "settings", "inspector", "diagnostics", "connected-tools", "logs"};

// Whether a tray shows the icon, the way back into the program.
enum class TrayShown { Yes, No };

// A launch given the background flag: a start at log-in, which opens no
// window of its own.
bool launched_in_background(std::span<const std::string> argv);

// A later launch of the program, handed over to this running instance:
// first its link (a single argument of our scheme) is opened, then the first
// open window of kHandOverFocusOrder gets the input focus, or the wizard
// opens when none is open. Without a tray (stock GNOME) the launch is the
// only way in: the shell window opens and comes to the front instead, and
// an open wizard, whose set-up is under way, then above it. A launch in the
// background changes nothing. The working folder is not used. Main thread.
void on_second_instance(windows::WindowControl& windows, DeepLinks& links, std::span<const std::string> argv,
                        std::string_view cwd, TrayShown tray = TrayShown::Yes);

}  // namespace vorn::desktop::shell
