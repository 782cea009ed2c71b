#pragma once

#include <functional>
#include <memory>
#include <string>

#include "desktop/glib/signal.hpp"
#include "desktop/tray/tray_indicator.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace vorn::desktop::tray {

// Called on the main loop with the id of a clicked entry.
using MenuClick = std::function<void(const std::string& id)>;

// A GtkMenu made from a menu tree: labels taken literally (no mnemonics),
// each item carrying its tray.* id as the object data "tray-id", every item
// reporting to `on_click`. A click on a disabled item is dropped, since
// dbusmenu forwards those too; a check item keeps the mark its entry says.
std::shared_ptr<TrayMenu> realise_menu(const MenuTree& tree, MenuClick on_click);

// The GtkMenu of a realised menu (owned by it).
GtkWidget* menu_widget(const TrayMenu& menu);

// The shell's AppIndicator: menus are installed with app_indicator_set_menu.
// `about_to_show` runs on the main loop when the tray's host says it is
// about to show the menu (dbusmenu's AboutToShow on the menu's root).
class AppIndicatorTray final : public TrayIndicator {
 public:
  // `indicator` must outlive this object.
  AppIndicatorTray(AppIndicator* indicator, MenuClick on_click, std::function<void()> about_to_show = {});

  std::expected<std::shared_ptr<TrayMenu>, std::string> build(const MenuTree& tree) override;
  std::expected<void, std::string> set_menu(const std::shared_ptr<TrayMenu>& menu) override;

 private:
  void watch_about_to_show();

  AppIndicator* indicator_;
  MenuClick on_click_;
  std::function<void()> about_to_show_;
  // On the exported root of the menu now set; each menu has a root of its own.
  glib::SignalConnection about_to_show_connection_;
};

}  // namespace vorn::desktop::tray
