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
  // A symbolic icon of the desktop's icon theme shown before the text, so
  // that no text needs an emoji font; empty for none.
  std::string icon;

  bool operator==(const MenuEntry&) const = default;
};

using MenuTree = std::vector<MenuEntry>;

inline MenuEntry menu_item(std::string_view id, std::string text, bool enabled = true) {
  return {MenuEntry::Kind::Item, std::string(id), std::move(text), enabled, false, {}, {}};
}

// An item with an icon before its text.
inline MenuEntry menu_item_with_icon(std::string_view id, std::string_view icon, std::string text,
                                     bool enabled = true) {
  return {MenuEntry::Kind::Item, std::string(id), std::move(text), enabled, false, {}, std::string(icon)};
}

inline MenuEntry menu_separator() { return {MenuEntry::Kind::Separator, {}, {}, true, false, {}, {}}; }

}  // namespace vorn::desktop::tray
