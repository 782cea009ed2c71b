#pragma once

#include <expected>
#include <memory>
#include <string>

#include "desktop/tray/menu_entry.hpp"

namespace vorn::desktop::tray {

// A menu made for the tray icon. Releasing the last reference frees it and
// its click handlers.
class TrayMenu {
 public:
  virtual ~TrayMenu() = default;
};

// The tray icon as the rebuild sees it. Main thread only; failures carry the
// platform's text.
class TrayIndicator {
 public:
  virtual ~TrayIndicator() = default;

  virtual std::expected<std::shared_ptr<TrayMenu>, std::string> build(const MenuTree& tree) = 0;
  virtual std::expected<void, std::string> set_menu(const std::shared_ptr<TrayMenu>& menu) = 0;
};

}  // namespace vorn::desktop::tray
