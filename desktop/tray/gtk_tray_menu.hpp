#pragma once

#include <functional>
#include <memory>
#include <string>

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
class AppIndicatorTray final : public TrayIndicator {
 public:
  // `indicator` must outlive this object.
  AppIndicatorTray(AppIndicator* indicator, MenuClick on_click);

  std::expected<std::shared_ptr<TrayMenu>, std::string> build(const MenuTree& tree) override;
  std::expected<void, std::string> set_menu(const std::shared_ptr<TrayMenu>& menu) override;

 private:
  AppIndicator* indicator_;
  MenuClick on_click_;
};

}  // namespace vorn::desktop::tray
