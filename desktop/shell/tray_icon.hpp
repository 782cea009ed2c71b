#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/glib/handle.hpp"

typedef struct _AppIndicator AppIndicator;

namespace vorn::desktop::shell {

inline constexpr std::string_view kTrayId = "vorn-tray";
inline constexpr std::string_view kTrayQuitId = "tray.quit";

// The desktop's one tray icon (a StatusNotifierItem, or a legacy tray icon
// where only that exists) and the menu it shows. Every menu item is routed
// by its "tray.*" id to one activation handler. Main thread only.
class TrayIcon {
  struct Key {};

 public:
  using Activated = std::function<void(std::string_view id)>;

  // Writes the image into `image_folder` and shows the icon with the first
  // menu: "Vorn Router  ⋯ initializing" (disabled), a separator, "Quit Vorn".
  static std::expected<std::unique_ptr<TrayIcon>, std::string> create(const std::filesystem::path& image_folder,
                                                                      Activated on_activate);
  explicit TrayIcon(Key) {}  // through create()
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Replaces the menu. Items should have been routed (route() or item()).
  void set_menu(GtkMenu* menu);
  // Replaces the handler of item activations.
  void set_activation_handler(Activated on_activate) { *on_activate_ = std::move(on_activate); }

  // Gives a menu item its id: an activation calls the handler with it.
  void route(GtkMenuItem* item, std::string id);
  // A plain item with its id, already routed.
  GtkWidget* item(std::string id, std::string_view text, bool enabled);

  // The id route() gave the item; empty for none.
  static std::string_view id_of(GtkMenuItem* item);

  AppIndicator* indicator() const { return indicator_.get(); }

 private:
  glib::Handle<AppIndicator> indicator_;
  glib::Handle<GtkMenu> menu_;
  std::shared_ptr<Activated> on_activate_ = std::make_shared<Activated>();
};

// The first menu's texts.
inline constexpr std::string_view kTrayInitText = "Vorn Router  \u22ef initializing";
inline constexpr std::string_view kTrayQuitText = "Quit Vorn";

}  // namespace vorn::desktop::shell
