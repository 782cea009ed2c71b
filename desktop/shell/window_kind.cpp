/*
 * Describes the program's windows as WindowKind values and creates none itself. Each function
 * starts from the struct's defaults and sets what differs, so changing a default reaches every
 * function that leaves that field alone. drift_window() builds on app_window() and then adds its
 * placement.
 */
#include "desktop/shell/window_kind.hpp"

#include "desktop/config/page_uri.hpp"
#include "desktop/shell/window_label.hpp"

namespace vorn::desktop::shell {

WindowKind shell_window(std::string_view view) {
  WindowKind kind;
  kind.label = "shell";
  kind.uri = view.empty() ? config::page_uri("shell/index.html") : config::page_uri("shell/index.html", {{"view", view}});
  kind.size = {960, 680};
  kind.minimum = WindowSize{820, 560};
  kind.resizable = true;
  kind.minimize_button = true;
  kind.maximize_button = true;
  kind.decorated = true;
  kind.taskbar_button = true;
  kind.forward_errors = true;
  kind.hide_on_close = true;
  // The shell keeps the size and place the user gave it.
  kind.resize_on_reopen = false;
  return kind;
}

// The title, the missing frame and buttons, and the fixed size all come from the defaults.
// `transient` switches two fields together, so a window that stays above others also goes away
// once the focus leaves it.
WindowKind app_window(std::string label, std::string uri, WindowSize size, bool transient) {
  WindowKind kind;
  kind.label = std::move(label);
  kind.uri = std::move(uri);
  kind.size = size;
  kind.keep_above = transient;
  kind.hide_on_focus_loss = transient;
  return kind;
}

WindowKind diagnostics_window() {
  WindowKind kind;
  kind.label = "diagnostics";
  kind.uri = config::page_uri("diagnostics/index.html");
  kind.title = "Vorn Diagnostics";
  kind.size = {680, 500};
  kind.minimum = WindowSize{600, 400};
  kind.resizable = true;
  kind.minimize_button = true;
  kind.maximize_button = true;
  kind.taskbar_button = true;
  kind.centred_when_created = true;
  return kind;
}

// A close request hides this window and keeps its page, unlike diagnostics_window(), which leaves
// hide_on_close off.
WindowKind inspector_window() {
  WindowKind kind;
  kind.label = "inspector";
  kind.uri = config::page_uri("inspector/index.html");
  kind.title = "Vorn \u2014 Routing Inspector";
  kind.size = {820, 560};
  kind.minimum = WindowSize{720, 480};
  kind.resizable = true;
  kind.minimize_button = true;
  kind.centred_when_created = true;
  kind.hide_on_close = true;
  return kind;
}

// The tool id goes into the label as well as the page address, and the final true makes the dialog
// transient.
WindowKind drift_window(std::string_view tool_id) {
  WindowKind kind = app_window(drift_window_label(tool_id), config::page_uri("drift/index.html", {{"tool", tool_id}}),
                               kDriftSize, true);
  // A dialog opens in the middle, as on GNOME and KDE, not in the corner.
  kind.centred_when_created = true;
  // Needs the flag above as well, which gives the place when the shell is not shown.
  kind.centred_on_shell_monitor = true;
  return kind;
}

}  // namespace vorn::desktop::shell
