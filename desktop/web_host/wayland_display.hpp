#pragma once

#include <expected>
#include <optional>
#include <string>

namespace vorn::desktop::web_host {

// WebKit's sandbox shows a web process the Wayland socket only at
// $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY, so a display named by its socket's
// path (which Wayland allows) reaches none of them, and WebKit then ends
// the whole program. Given WAYLAND_DISPLAY and XDG_RUNTIME_DIR, the name
// the web processes need: nothing to change (none) for a name that is no
// path, the path relative to the runtime folder for a socket inside it, or
// an error that says why they cannot reach it and how to mend that.
std::expected<std::optional<std::string>, std::string> wayland_display_for_web(
    const std::optional<std::string>& display, const std::optional<std::string>& runtime_dir);

// WAYLAND_DISPLAY becomes the name wayland_display_for_web gives, where it
// gives one; GTK finds the same socket by it. Before any thread exists.
void name_wayland_display_for_web();

}  // namespace vorn::desktop::web_host
