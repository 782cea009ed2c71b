/*
 * Turns a later launch's arguments into a link opening and a window change in this running
 * program. The link is handled before the background test, so a launch with both still opens its
 * link. Windows that fail to open or take the focus are only logged, as the caller gets no result.
 */
#include "desktop/shell/single_instance.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/shell/deep_link.hpp"

namespace vorn::desktop::shell {
namespace {

void focus_logged(windows::WindowControl& windows, std::string_view label) {
  if (auto focused = windows.focus(label); !focused) {
    log::warn(config::kAppLogTarget, "single-instance focus failed", {{"e", focused.error()}, {"label", label}});
  }
}

}  // namespace

bool launched_in_background(std::span<const std::string> argv) {
  // The first argument is skipped as the program's own name, and the size test keeps begin() + 1
  // in range when argv is empty.
  return argv.size() > 1 && std::find(argv.begin() + 1, argv.end(), config::kBackgroundFlag) != argv.end();
}

void on_second_instance(windows::WindowControl& windows, DeepLinks& links, std::span<const std::string> argv,
                        std::string_view, TrayShown tray) {
  // Nothing here logs the arguments: a sign-in link carries a key.
  if (auto link = link_of_launch(argv)) links.open(std::move(*link));
  if (launched_in_background(argv)) return;

  if (tray == TrayShown::No) {
    if (auto opened = windows.open_window("shell"); !opened) {
      log::warn(config::kAppLogTarget, "single-instance shell open failed", {{"e", opened.error()}});
    }
    // Comes after the shell so that the wizard takes the front last, and runs even when the shell
    // failed to open.
    if (windows.exists("wizard")) focus_logged(windows, "wizard");
    return;
  }
  for (const std::string_view label : kHandOverFocusOrder) {
    if (!windows.exists(label)) continue;
    focus_logged(windows, label);
    // Ends here even when the focus failed: no later label is tried and no wizard opens.
    return;
  }
  if (auto opened = windows.open_window("wizard"); !opened) {
    log::warn(config::kAppLogTarget, "single-instance wizard open failed", {{"e", opened.error()}});
  }
}

}  // namespace vorn::desktop::shell
