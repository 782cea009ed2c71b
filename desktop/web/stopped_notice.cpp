/*
 * Builds the stopped notice as a column of heading, detail and button row, and ties the two
 * buttons to the caller's callbacks. The widgets belong to no window yet: the caller adds the box
 * to one, then gives the reload button default and focus. The returned struct holds both signal
 * connections, so it has to outlive a click that is still being handled.
 */
#include "desktop/web/stopped_notice.hpp"

#include <gtk/gtk.h>

namespace vorn::desktop::web {

StoppedNotice make_stopped_notice(std::function<void()> reload, std::function<void()> close) {
  StoppedNotice notice;
  // A new widget has a floating reference; sinking it makes the handle an owner, so the box
  // survives removal from its container.
  notice.widget = glib::sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 12));
  GtkWidget* box = notice.widget.get();
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(box, 32);
  gtk_widget_set_margin_end(box, 32);

  GtkWidget* heading = gtk_label_new(nullptr);
  // Escaping keeps a character such as & in the message from breaking the markup.
  auto markup = glib::adopt(g_markup_printf_escaped("<span size='large' weight='bold'>%s</span>", StoppedNotice::kMessage));
  gtk_label_set_markup(GTK_LABEL(heading), markup.get());
  gtk_label_set_line_wrap(GTK_LABEL(heading), TRUE);
  gtk_label_set_justify(GTK_LABEL(heading), GTK_JUSTIFY_CENTER);
  GtkWidget* detail = gtk_label_new("Its page ended several times in a short while.");
  gtk_label_set_line_wrap(GTK_LABEL(detail), TRUE);
  gtk_label_set_justify(GTK_LABEL(detail), GTK_JUSTIFY_CENTER);
  gtk_style_context_add_class(gtk_widget_get_style_context(detail), "dim-label");

  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_CENTER);
  gtk_box_set_spacing(GTK_BOX(buttons), 8);
  gtk_widget_set_margin_top(buttons, 8);
  GtkWidget* again = gtk_button_new_with_mnemonic("_Reload");
  gtk_style_context_add_class(gtk_widget_get_style_context(again), GTK_STYLE_CLASS_SUGGESTED_ACTION);
  GtkWidget* shut = gtk_button_new_with_mnemonic("_Close");
  gtk_container_add(GTK_CONTAINER(buttons), shut);
  gtk_container_add(GTK_CONTAINER(buttons), again);

  gtk_container_add(GTK_CONTAINER(box), heading);
  gtk_container_add(GTK_CONTAINER(box), detail);
  gtk_container_add(GTK_CONTAINER(box), buttons);
  // Shows the children too, so adding the box to a visible window is enough.
  gtk_widget_show_all(box);

  // gtk_widget_grab_default() needs this flag set beforehand.
  gtk_widget_set_can_default(again, TRUE);
  notice.reload_button = again;
  notice.reloaded = glib::connect<void(GtkButton*)>(again, "clicked", [reload = std::move(reload)](GtkButton*) { reload(); });
  notice.closed = glib::connect<void(GtkButton*)>(shut, "clicked", [close = std::move(close)](GtkButton*) { close(); });
  return notice;
}

}  // namespace vorn::desktop::web
