/*
 * Hands the configured names to GLib and GDK, through temporary strings because both calls want
 * zero-terminated text.
 */
#include "desktop/shell/window_class.hpp"

#include <gtk/gtk.h>

#include <string>

#include "desktop/config/app_config.hpp"

namespace vorn::desktop::shell {

void name_program() { g_set_prgname(std::string(config::kAppId).c_str()); }

void name_window_class() { gdk_set_program_class(std::string(config::kWindowClass).c_str()); }

}  // namespace vorn::desktop::shell
