#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn::desktop::windows {

struct WindowSize {
  int width;
  int height;
};

// Where a window appears.
enum class Placement : std::uint8_t {
  Anywhere,               // where the window manager puts it
  CentredWhenCreated,     // mid-screen when made; later openings leave it where it is
  CentredOnEveryOpening,  // mid-monitor (its work area) at every opening
  // As CentredWhenCreated, but on the shell window's monitor while the shell
  // is shown: a dialog opens in the middle, as on GNOME and KDE.
  CentredOnShellWhenCreated,
};

// One window of the desktop: everything it is made with. Every window has
// the system's frame (window_frame.hpp). Sizes are logical pixels of the
// page area (no frame or title bar).
struct WindowRow {
  // What openers ask for (runtime::WindowOpener), and the window's label
  // (also its X11 role) unless `label` is set.
  std::string_view name;
  // The label for an opening's argument, one window per label (the drift
  // dialogs, one per tool); null: the name, one window.
  std::string (*label)(std::string_view argument) = nullptr;
  // The page under vorn-ui://app/, and the query key the argument reaches
  // it under. A window of one label leaves an empty argument out, so its
  // page opens on its default.
  std::string_view page;
  std::string_view argument_key;
  // What the frame, a window switcher and a screen reader call it: its view,
  // then the product, so the kinds of window can be told apart. A page that
  // titles itself (the shell, after its view) retitles its window.
  std::string_view title = "Vorn Router";
  WindowSize size{0, 0};
  std::optional<WindowSize> minimum;
  bool resizable = false;
  bool minimize_button = false;
  bool maximize_button = false;
  bool taskbar_button = false;
  bool keep_above = false;
  Placement placement = Placement::Anywhere;
  // Page errors, rejections and console errors go to log_frontend.
  bool forward_errors = false;
  // A close request hides the window, which keeps its page.
  bool hide_on_close = false;
  bool hide_on_focus_loss = false;
  // Whether an opening of the open window gives it `size` back.
  bool resize_on_reopen = true;
  // What an opening with an argument sends the open window, the argument
  // as payload, instead of loading its page again; empty: nothing.
  std::string_view reopen_event;
};

// Every window of the desktop, one row each. Adding a window is a row here
// and a command row (commands/command_table.cpp) that opens it by name.
std::span<const WindowRow> window_catalogue();

// The row named `name`; null when there is none.
const WindowRow* find_window_row(std::string_view name);
// The same, or the error an opening of that name answers.
std::expected<const WindowRow*, std::string> window_row(std::string_view name);

// The label and the page address of `row` opened on `argument`.
std::string window_label(const WindowRow& row, std::string_view argument);
// The label, or the error an opening answers when it breaks the rule
// (valid_window_label).
std::expected<std::string, std::string> checked_window_label(const WindowRow& row, std::string_view argument);
std::string window_uri(const WindowRow& row, std::string_view argument);

}  // namespace vorn::desktop::windows
