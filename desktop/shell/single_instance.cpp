#include "desktop/shell/single_instance.hpp"

#include "core/log.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/shell/deep_link.hpp"

namespace vorn::desktop::shell {

void on_second_instance(HandOverWindows& windows, DeepLinks& links, std::span<const std::string> argv,
                        std::string_view) {
  // Nothing here logs the arguments: a sign-in link carries a key.
  if (auto link = link_of_launch(argv)) links.open(std::move(*link));

  for (const std::string_view label : kHandOverFocusOrder) {
    if (!windows.exists(label)) continue;
    if (auto focused = windows.focus(label); !focused) {
      log::warn(config::kAppLogTarget, "single-instance focus failed", {{"e", focused.error()}, {"label", label}});
    }
    return;
  }
  if (auto opened = windows.open_window("wizard"); !opened) {
    log::warn(config::kAppLogTarget, "single-instance wizard open failed", {{"e", opened.error()}});
  }
}

}  // namespace vorn::desktop::shell
