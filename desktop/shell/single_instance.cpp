#include "desktop/shell/single_instance.hpp"

#include "core/log.hpp"
#include "desktop/shell/deep_link.hpp"

namespace vorn::desktop::shell {
namespace {

constexpr std::string_view kLogTarget = "vorn_desktop";

// The input focus alone: a hidden or minimised window stays so.
runtime::WindowResult focus(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface == nullptr) return std::unexpected("window is not realized");
  gdk_window_focus(surface, gtk_get_current_event_time());
  return {};
}

}  // namespace

void on_second_instance(HandOverWindows& windows, DeepLinks& links, std::span<const std::string> argv,
                        std::string_view) {
  // Nothing here logs the arguments: a sign-in link carries a key.
  if (auto link = link_of_launch(argv)) links.open(std::move(*link));

  for (const std::string_view label : kHandOverFocusOrder) {
    GtkWindow* window = windows.find(label);
    if (window == nullptr) continue;
    if (auto focused = focus(window); !focused) {
      log::warn(kLogTarget, "single-instance focus failed", {{"e", focused.error()}, {"label", label}});
    }
    return;
  }
  if (auto opened = windows.open_wizard_window(); !opened) {
    log::warn(kLogTarget, "single-instance wizard open failed", {{"e", opened.error()}});
  }
}

}  // namespace vorn::desktop::shell
