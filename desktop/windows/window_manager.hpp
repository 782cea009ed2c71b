#pragma once

typedef struct _GtkWidget GtkWidget;

namespace vorn::desktop::windows {

// Whether the window manager frames `window` itself: an X11 window manager
// that follows the freedesktop hints (Mutter, xfwm4, KWin) draws the frame,
// its title and buttons. Without one nothing would, so the desktop gives the
// window a GTK header bar; on Wayland GTK asks the compositor and draws its
// own title bar where it must. Main thread.
bool window_manager_frames(GtkWidget* window);

}  // namespace vorn::desktop::windows
