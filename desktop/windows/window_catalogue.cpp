/*
 * Holds the fixed table of the desktop's windows and answers what an opening needs from it: the
 * row for a name, the label that tells one window from another, and the page address. The label
 * and address functions take a row together with the opening's argument, and the row alone decides
 * whether that argument counts. The table is constant, so row pointers and the span stay valid for
 * the whole run.
 */
#include "desktop/windows/window_catalogue.hpp"

#include <algorithm>
#include <array>

#include "desktop/config/page_uri.hpp"
#include "desktop/windows/window_label.hpp"

namespace vorn::desktop::windows {
namespace {

// A field left out takes its default from WindowRow, so logs cannot be resized and has no taskbar
// button. Fields must be named in the order WindowRow declares them, or the table does not
// compile.
constexpr std::array kWindows{
    WindowRow{.name = "shell",
              .page = "shell/index.html",
              .argument_key = "view",
              .size = {960, 680},
              .minimum = WindowSize{820, 560},
              .resizable = true,
              .minimize_button = true,
              .maximize_button = true,
              .taskbar_button = true,
              .forward_errors = true,
              .hide_on_close = true,
              // The shell keeps the size and place the user gave it.
              .resize_on_reopen = false,
              .reopen_event = "shell://navigate"},
    WindowRow{.name = "wizard",
              .page = "wizard/index.html",
              .title = "Set-up \u2014 Vorn Router",
              .size = {540, 560},
              .placement = Placement::CentredOnEveryOpening},
    WindowRow{.name = "logs", .page = "logs/index.html", .title = "Logs \u2014 Vorn Router", .size = {720, 480}},
    // A transient dialog: it stays on top and hides when it loses the focus.
    // Room for a few lines of its diff; a longer diff is read larger.
    WindowRow{.name = "drift",
              .label = &drift_window_label,
              .page = "drift/index.html",
              .argument_key = "tool",
              .title = "Settings edited \u2014 Vorn Router",
              .size = {560, 460},
              .minimum = WindowSize{480, 320},
              .resizable = true,
              .keep_above = true,
              .placement = Placement::CentredOnShellWhenCreated,
              .hide_on_focus_loss = true},
    WindowRow{.name = "diagnostics",
              .page = "diagnostics/index.html",
              .title = "Diagnostics \u2014 Vorn Router",
              .size = {680, 500},
              .minimum = WindowSize{600, 400},
              .resizable = true,
              .minimize_button = true,
              .maximize_button = true,
              .taskbar_button = true,
              .placement = Placement::CentredWhenCreated},
    WindowRow{.name = "inspector",
              .page = "inspector/index.html",
              .title = "Routing Inspector \u2014 Vorn Router",
              .size = {820, 560},
              .minimum = WindowSize{720, 480},
              .resizable = true,
              .minimize_button = true,
              .placement = Placement::CentredWhenCreated,
              .hide_on_close = true},
};

}  // namespace

std::span<const WindowRow> window_catalogue() { return kWindows; }

const WindowRow* find_window_row(std::string_view name) {
  // An exact, case-sensitive match where the first row wins: a second row of the same name would
  // never be found.
  const auto found = std::ranges::find(kWindows, name, &WindowRow::name);
  return found == kWindows.end() ? nullptr : &*found;
}

std::expected<const WindowRow*, std::string> window_row(std::string_view name) {
  const WindowRow* row = find_window_row(name);
  if (row == nullptr) return std::unexpected("no window named \"" + std::string(name) + "\"");
  return row;
}

// Without a label function the argument is ignored, so logs has the label "logs" whatever it is
// opened on.
std::string window_label(const WindowRow& row, std::string_view argument) {
  return row.label != nullptr ? row.label(argument) : std::string(row.name);
}

std::expected<std::string, std::string> checked_window_label(const WindowRow& row, std::string_view argument) {
  // Checked after it is built, since a label function may put the caller's argument into it.
  std::string label = window_label(row, argument);
  if (!valid_window_label(label)) return std::unexpected("invalid window label \"" + label + "\"");
  return label;
}

std::string window_uri(const WindowRow& row, std::string_view argument) {
  // A row with its own label function passes even an empty argument on. So shell on "" gets its
  // bare page, shell on "x" adds view=x, drift on "" still adds an empty tool, and logs, which has
  // no key, drops any argument.
  const bool with_argument = !row.argument_key.empty() && (row.label != nullptr || !argument.empty());
  if (!with_argument) return config::page_uri(row.page);
  return config::page_uri(row.page, {{row.argument_key, argument}});
}

}  // namespace vorn::desktop::windows
