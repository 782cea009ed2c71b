#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/glib/handle.hpp"
#include "desktop/tray/gtk_tray_menu.hpp"
#include "desktop/tray/menu_entry.hpp"

namespace vorn::desktop::shell {

inline constexpr std::string_view kTrayId = "vorn-tray";
inline constexpr std::string_view kTrayQuitId = "tray.quit";

// The menu the icon shows until the first refresh: "Vorn Router  ⋯
// initializing" (disabled), a separator, "Quit Vorn".
tray::MenuTree first_tray_menu();

// The desktop's one tray icon: a StatusNotifierItem "vorn-tray" titled
// "Vorn Router", or a legacy tray icon where only that exists, and nothing
// where neither does. Menus are set on indicator() (tray::AppIndicatorTray).
// Main thread only.
class TrayIcon {
  struct Key {};

 public:
  // Writes the image into `image_folder` and shows the icon with the first
  // menu; its clicks go to `on_click`.
  static std::expected<std::unique_ptr<TrayIcon>, std::string> create(const std::filesystem::path& image_folder,
                                                                      tray::MenuClick on_click);
  explicit TrayIcon(Key) {}  // through create()
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  AppIndicator* indicator() const { return indicator_.get(); }

 private:
  glib::Handle<AppIndicator> indicator_;
  std::shared_ptr<tray::TrayMenu> first_menu_;
};

}  // namespace vorn::desktop::shell
