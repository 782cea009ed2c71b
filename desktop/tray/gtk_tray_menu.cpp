/*
 * Turns a menu tree of plain entries into GTK widgets and installs the result on the app
 * indicator. Building recurses through the tree, leaves an entry's id on its widget and connects a
 * click handler, which later reads the id back and passes it to one shared callback. The finished
 * menu object owns both the widgets and the handler connections. Installing a menu also moves the
 * about-to-show listener to the root exported for that menu, so the listener has to be set up
 * after app_indicator_set_menu.
 */
#include "desktop/tray/gtk_tray_menu.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/server.h>

#include <vector>

#include "desktop/glib/handle.hpp"
#include "desktop/glib/signal.hpp"

namespace vorn::desktop::tray {
namespace {

constexpr char kIdKey[] = "tray-id";

// Holds the connections of the whole tree, nested submenus included, but a handle on the top menu
// only: submenus are kept alive by the items they hang from.
class GtkTrayMenu final : public TrayMenu {
 public:
  glib::Handle<GtkWidget> menu;
  // Dropped before the menu, so no handler outlives this object.
  std::vector<glib::SignalConnection> handlers;

  ~GtkTrayMenu() override {
    handlers.clear();
    // Destroying takes the menu apart even while the indicator still holds a reference to it;
    // dropping the handle would give up this object's reference and no more.
    if (menu) gtk_widget_destroy(menu.get());
  }
};

// An item with its icon before the text. The image menu item is the one
// kind whose icon the dbusmenu export hands to a panel (as its icon name);
// a legacy tray draws the menu itself, where GTK hides menu images unless
// told to show them.
GtkWidget* new_item_with_icon(const MenuEntry& entry) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* item = gtk_image_menu_item_new_with_label(entry.text.c_str());
  gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item),
                                gtk_image_new_from_icon_name(entry.icon.c_str(), GTK_ICON_SIZE_MENU));
  gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(item), TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return item;
}

// The widget comes back with a floating reference, which the menu takes over when fill appends it.
GtkWidget* new_item(const MenuEntry& entry) {
  if (entry.kind == MenuEntry::Kind::Item && !entry.icon.empty()) return new_item_with_icon(entry);
  switch (entry.kind) {
    case MenuEntry::Kind::Separator: return gtk_separator_menu_item_new();
    case MenuEntry::Kind::Check: {
      GtkWidget* item = gtk_check_menu_item_new_with_label(entry.text.c_str());
      // Has to happen before fill connects the handler: changing the mark emits "activate", which
      // would be reported as a click.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
      return item;
    }
    case MenuEntry::Kind::Item:
    case MenuEntry::Kind::Submenu: return gtk_menu_item_new_with_label(entry.text.c_str());
  }
  return gtk_menu_item_new_with_label(entry.text.c_str());
}

void fill(GtkWidget* menu, const MenuTree& tree, const std::shared_ptr<MenuClick>& on_click, GtkTrayMenu& owner) {
  for (const MenuEntry& entry : tree) {
    GtkWidget* item = new_item(entry);
    gtk_widget_set_sensitive(item, entry.enabled);
    // The widget gets its own copy of the id, freed with it, so the tree may go once the menu is
    // built. An item with an empty id has no data, and its clicks report nothing.
    if (!entry.id.empty()) g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(entry.id.c_str()), g_free);
    if (entry.kind == MenuEntry::Kind::Submenu) {
      GtkWidget* submenu = gtk_menu_new();
      // The entries inside a submenu report clicks through the same callback and owner; the entry
      // that opens it gets no handler.
      fill(submenu, entry.children, on_click, owner);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else if (entry.kind != MenuEntry::Kind::Separator) {
      const bool is_check = entry.kind == MenuEntry::Kind::Check;
      const bool checked = entry.checked;
      // Shared between the nested runs of one handler. With `checked` true, a click makes GTK
      // clear the mark and run the handler; false differs from true, so the flag is raised and the
      // mark set again. That runs the handler a second time, which returns at once, and the first
      // run reports the id once.
      auto restoring = std::make_shared<bool>(false);
      owner.handlers.push_back(glib::connect<void(GtkMenuItem*)>(
          item, "activate", [on_click, is_check, checked, restoring](GtkMenuItem* activated) {
            if (is_check) {
              // GTK has already toggled a check item, but the mark is not a
              // choice: put it back. Putting it back activates the item
              // again, which is not a click.
              if (*restoring) return;
              auto* check = GTK_CHECK_MENU_ITEM(activated);
              if (gtk_check_menu_item_get_active(check) != checked) {
                *restoring = true;
                gtk_check_menu_item_set_active(check, checked);
                *restoring = false;
              }
            }
            // Tested after the mark is put back, so a disabled check item keeps its mark too. A
            // disabled parent also makes the item insensitive.
            if (!gtk_widget_is_sensitive(GTK_WIDGET(activated))) return;
            const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), kIdKey));
            if (id != nullptr) (*on_click)(id);
          }));
    }
    // GTK 3 widgets start hidden, so an item left unshown would be missing from the menu.
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
}

}  // namespace

std::shared_ptr<TrayMenu> realise_menu(const MenuTree& tree, MenuClick on_click) {
  auto realised = std::make_shared<GtkTrayMenu>();
  realised->menu = glib::sink(gtk_menu_new());
  fill(realised->menu.get(), tree, std::make_shared<MenuClick>(std::move(on_click)), *realised);
  return realised;
}

// The cast is unchecked: the menu must come from realise_menu.
GtkWidget* menu_widget(const TrayMenu& menu) { return static_cast<const GtkTrayMenu&>(menu).menu.get(); }

AppIndicatorTray::AppIndicatorTray(AppIndicator* indicator, MenuClick on_click, std::function<void()> about_to_show)
    : indicator_(indicator), on_click_(std::move(on_click)), about_to_show_(std::move(about_to_show)) {}

std::expected<std::shared_ptr<TrayMenu>, std::string> AppIndicatorTray::build(const MenuTree& tree) {
  return realise_menu(tree, on_click_);
}

std::expected<void, std::string> AppIndicatorTray::set_menu(const std::shared_ptr<TrayMenu>& menu) {
  app_indicator_set_menu(indicator_, GTK_MENU(menu_widget(*menu)));
  watch_about_to_show();
  return {};
}

void AppIndicatorTray::watch_about_to_show() {
  if (!about_to_show_) return;
  glib::Handle<DbusmenuServer> server;
  g_object_get(indicator_, "dbus-menu-server", server.out(), nullptr);
  if (!server) return;
  glib::Handle<DbusmenuMenuitem> root;
  g_object_get(server.get(), DBUSMENU_SERVER_PROP_ROOT_NODE, root.out(), nullptr);
  if (!root) return;
  // Replaces the connection to the previous menu's root; the early returns above leave that
  // connection as it was.
  about_to_show_connection_ = glib::connect<gboolean(DbusmenuMenuitem*)>(
      root.get(), DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW,
      [about_to_show = about_to_show_](DbusmenuMenuitem*) -> gboolean {
        about_to_show();
        return FALSE;  // the menu itself is unchanged
      });
}

}  // namespace vorn::desktop::tray
