#pragma once

#include <string>

#include "desktop/glib/handle.hpp"
#include "desktop/windows/window_catalogue.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace vorn::desktop::windows {

// A new top-level window for `row` under `label` (its X11 role), not shown
// yet: title, sizes, frame, taskbar button, the window manager's functions,
// GTK's dark theme variant, the page background, and its first placement (centred when the row says
// so, on `shell`'s monitor when the row asks and `shell` is shown). It holds no page: the web
// half adds one, so the window can be shown before the web half is loaded.
// GTK only. Main thread.
glib::Handle<GtkWidget> make_window_frame(const WindowRow& row, const std::string& label, GtkWindow* shell = nullptr);

// Gives the window the product's icon. Apart from make_window_frame: under
// X11 the first icon of the program makes Xlib load a library, which waits
// while the web half's module loads on another thread, so a window shown
// meanwhile gets its icon once the module is loaded.
void give_window_icon(GtkWindow* window);

// What every frame shares, each a step of its own that can run before the
// first window is asked for, so that making a frame costs little: GTK's
// dark theme variant (asking for it reloads the theme, tens of
// milliseconds), and the product's icon drawn at every size. The frame
// functions do either when it is not done yet. Main thread.
void prefer_dark_theme();
void draw_window_icons();

// Shows the window and asks for the input focus.
void show_and_focus(GtkWindow* window);

// Moves the window, at `size`, to the middle of its monitor's work area
// (the primary monitor's when it is not shown).
void centre(GtkWindow* window, WindowSize size);

}  // namespace vorn::desktop::windows
