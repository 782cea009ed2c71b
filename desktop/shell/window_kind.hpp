#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::desktop::shell {

struct WindowSize {
  int width;
  int height;
};

// Everything a window is created with. Sizes are logical pixels of the page
// area (no frame or title bar).
struct WindowKind {
  std::string label;
  std::string uri;  // a vorn-ui address
  std::string title = "Vorn Router";
  WindowSize size{0, 0};
  std::optional<WindowSize> minimum;
  bool resizable = false;
  bool minimize_button = false;
  bool maximize_button = false;
  bool decorated = false;
  bool taskbar_button = false;
  bool keep_above = false;
  bool centred_when_created = false;
  // Created centred on the shell window's monitor while the shell is shown
  // (with `centred_when_created`, centred on the screen otherwise).
  bool centred_on_shell_monitor = false;
  // Page errors, rejections and console errors go to log_frontend.
  bool forward_errors = false;
  // A close request hides the window, which keeps its page.
  bool hide_on_close = false;
  bool hide_on_focus_loss = false;
  // Whether an opening of the existing window gives it `size` back.
  bool resize_on_reopen = true;
};

inline constexpr WindowSize kWizardSize{540, 560};
inline constexpr WindowSize kLogsSize{720, 480};
inline constexpr WindowSize kDriftSize{480, 320};

// An empty view opens the shell page on its default view.
WindowKind shell_window(std::string_view view);

// The frameless, fixed-size windows: wizard, logs and drift dialogs. A
// transient one (a drift dialog) stays on top and hides when it loses the
// focus.
WindowKind app_window(std::string label, std::string uri, WindowSize size, bool transient);

WindowKind diagnostics_window();
WindowKind inspector_window();

// The drift dialog of a tool; the id reaches the page as its `tool` query value.
WindowKind drift_window(std::string_view tool_id);

}  // namespace vorn::desktop::shell
