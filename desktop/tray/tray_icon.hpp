#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/glib/handle.hpp"

typedef struct _AppIndicator AppIndicator;

namespace vorn::desktop::tray {

inline constexpr std::string_view kTrayId = "vorn-tray";

// The desktop's one tray icon: a StatusNotifierItem "vorn-tray" titled
// "Vorn Router", or a legacy tray icon where only that exists, and nothing
// where neither does. Menus are set on indicator() (AppIndicatorTray).
// Main thread only.
class TrayIcon {
  struct Key {};

 public:
  // Writes the image into `image_folder` and makes the icon, not yet shown.
  static std::expected<std::unique_ptr<TrayIcon>, std::string> create(const std::filesystem::path& image_folder);
  explicit TrayIcon(Key) {}  // through create()
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Shows the icon; it should have its menu by then.
  void show();

  AppIndicator* indicator() const { return indicator_.get(); }

 private:
  glib::Handle<AppIndicator> indicator_;
};

}  // namespace vorn::desktop::tray
