/*
 * Turns each menu tree into an in-memory menu and keeps the last one set, so a test can read what
 * the tray would show and make either step fail.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/tray/tray_indicator.hpp"

namespace vorn::desktop::tray {

// A tray icon that records the menus set on it.
class FakeIndicator final : public TrayIndicator {
 public:
  struct Menu final : TrayMenu {
    explicit Menu(MenuTree t) : tree(std::move(t)) {}
    MenuTree tree;
  };

  std::expected<std::shared_ptr<TrayMenu>, std::string> build(const MenuTree& tree) override {
    if (on_build) on_build();
    auto menu = std::make_shared<Menu>(tree);
    built.push_back(menu);
    return menu;
  }
  std::expected<void, std::string> set_menu(const std::shared_ptr<TrayMenu>& menu) override {
    // Cleared by the set it fails, so the next one succeeds.
    if (fail_next_set) {
      fail_next_set = false;
      return std::unexpected("set refused");
    }
    // The cast is unchecked: menu must come from this class's build().
    current = std::static_pointer_cast<Menu>(menu);
    ++sets;
    return {};
  }

  std::function<void()> on_build;  // may throw, for the loop's fault tests
  bool fail_next_set = false;
  int sets = 0;
  std::shared_ptr<Menu> current;
  // Weak, so this record keeps no menu alive.
  std::vector<std::weak_ptr<Menu>> built;
};

}  // namespace vorn::desktop::tray
