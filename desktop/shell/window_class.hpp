#pragma once

namespace vorn::desktop::shell {

// The names by which docks match the windows to the launcher
// <app id>.desktop.

// Names the program after the application id before GTK starts, which
// makes it the Wayland app_id and the X11 WM_CLASS instance.
void name_program();

// Once GTK is up (it resets the class as it starts): the X11 WM_CLASS class
// becomes the application id too (the launcher's StartupWMClass).
void name_window_class();

}  // namespace vorn::desktop::shell
