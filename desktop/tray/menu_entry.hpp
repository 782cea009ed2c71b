#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::desktop::tray {

// One entry of a tray menu as plain data: the layout builds these without
// GTK, the realiser turns them into widgets.
struct MenuEntry {
  enum class Kind { Item, Check, Submenu, Separator };

  Kind kind = Kind::Item;
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool checked = false;             // check items only
  std::vector<MenuEntry> children;  // submenus only

  bool operator==(const MenuEntry&) const = default;
};

using MenuTree = std::vector<MenuEntry>;

inline MenuEntry menu_item(std::string_view id, std::string text, bool enabled = true) {
  return {MenuEntry::Kind::Item, std::string(id), std::move(text), enabled, false, {}};
}

inline MenuEntry menu_separator() { return {MenuEntry::Kind::Separator, {}, {}, true, false, {}}; }

}  // namespace vorn::desktop::tray
