/*
 * Carries a Wayland launcher's activation token from the environment to where GTK 3 can use it.
 * The token is taken out of the environment once and kept in a static string. From there it goes
 * either to the running instance, through the platform data of a GtkApplication subclass, or to
 * this process's own display.
 */
#include "desktop/shell/activation_token.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <string>

#include "desktop/glib/subclass.hpp"

namespace vorn::desktop::shell {
namespace {

std::string& launch_token() {
  static std::string token;
  return token;
}

// GTK's own implementation, saved when the class is set up so that the override can chain up to
// it.
void (*gtk_add_platform_data)(GApplication*, GVariantBuilder*) = nullptr;

// Beside what GTK adds (the startup id it read itself), the Wayland token.
void add_platform_data(GApplication* application, GVariantBuilder* builder) {
  if (gtk_add_platform_data != nullptr) gtk_add_platform_data(application, builder);
  if (!launch_token().empty()) {
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id", g_variant_new_string(launch_token().c_str()));
  }
}

GType application_type() {
  static const GType type =
      glib::method_subclass(GTK_TYPE_APPLICATION, "VornApplication", [](gpointer klass, gpointer) {
        auto* application_class = G_APPLICATION_CLASS(klass);
        gtk_add_platform_data = application_class->add_platform_data;
        application_class->add_platform_data = &add_platform_data;
      });
  return type;
}

}  // namespace

void adopt_activation_token() {
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token == nullptr) return;
  const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
  // A startup id wins, as GTK reads that itself. The variable is removed in either case, so no
  // child inherits a token meant for this program.
  if (startup_id == nullptr || *startup_id == '\0') launch_token() = token;
  g_unsetenv("XDG_ACTIVATION_TOKEN");
}

GtkApplication* new_application(std::string_view id, GApplicationFlags flags) {
  // A string_view need not end in a null byte, which GObject's string property needs.
  const std::string name(id);
  return GTK_APPLICATION(g_object_new(application_type(), "application-id", name.c_str(), "flags", flags, nullptr));
}

void present_with_activation_token() {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  if (!launch_token().empty() && display != nullptr && GDK_IS_WAYLAND_DISPLAY(display)) {
    gdk_wayland_display_set_startup_notification_id(display, launch_token().c_str());
  }
#endif
}

}  // namespace vorn::desktop::shell
