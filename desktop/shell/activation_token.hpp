#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace vorn::desktop::shell {

// A launcher hands the program a token with which its window may take the
// focus: DESKTOP_STARTUP_ID, which GTK 3 reads as it loads, or, from a
// Wayland launcher, XDG_ACTIVATION_TOKEN, which GTK 3 does not read. This
// keeps the latter (when there is no startup id) for the two calls below
// and takes it out of the environment children inherit. Before GTK starts.
void adopt_activation_token();

// The application object: a GtkApplication that, as a later launch, also
// hands the adopted token over to the running instance as its startup id,
// which GTK there presents the window with.
GtkApplication* new_application(std::string_view id, GApplicationFlags flags);

// Once GTK is up: on Wayland the adopted token becomes the display's
// startup id, with which the first window is presented.
void present_with_activation_token();

}  // namespace vorn::desktop::shell
