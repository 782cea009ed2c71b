/*
 * Shows a file in the user's file manager, with its folder as the fallback. The path is turned
 * into a file URI first, since both ways take one. The URI goes to ShowItems over the session bus;
 * when any step of that fails, the parent folder's URI goes to GIO's default handler. Each step
 * hands its error up as text, so a double failure can report both.
 */
#include "desktop/platform/file_revealer.hpp"

#include <gio/gio.h>

#include "desktop/glib/handle.hpp"

namespace vorn::desktop::platform {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr int kShowItemsLimitMs = 5000;

std::string error_text(const glib::Handle<GError>& error, const char* fallback) {
  return error && error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

std::expected<std::string, std::string> file_uri(const std::filesystem::path& path) {
  glib::Handle<GError> error;
  auto uri = glib::adopt(g_filename_to_uri(path.c_str(), nullptr, error.out()));
  if (!uri) return std::unexpected(error_text(error, "the path has no file URI"));
  return std::string(uri.get());
}

std::expected<void, std::string> show_items(const std::string& uri) {
  glib::Handle<GError> error;
  auto bus = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return std::unexpected(error_text(error, "no session bus"));
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri.c_str());
  // g_variant_new empties the builder and the call takes over the floating tuple, so neither is
  // freed here. The calling thread blocks until the reply or the time limit.
  auto reply = glib::adopt(g_dbus_connection_call_sync(
      bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems", g_variant_new("(ass)", &items, ""),
      nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsLimitMs, nullptr, error.out()));
  if (!reply) return std::unexpected(error_text(error, "ShowItems failed"));
  return {};
}

std::expected<void, std::string> open_folder(const std::filesystem::path& folder) {
  auto uri = file_uri(folder);
  if (!uri) return std::unexpected(uri.error());
  glib::Handle<GError> error;
  if (!g_app_info_launch_default_for_uri(uri->c_str(), nullptr, error.out())) {
    return std::unexpected(error_text(error, "no handler for the folder"));
  }
  return {};
}

class DesktopFileRevealer final : public FileRevealer {
 public:
  std::expected<void, std::string> reveal(const std::filesystem::path& file) override {
    auto uri = file_uri(file);
    if (!uri) return std::unexpected(uri.error());
    auto shown = show_items(*uri);
    if (shown) return {};
    // Reached whether the bus, the service or the time limit failed; the folder opens without the
    // file selected.
    auto opened = open_folder(file.parent_path());
    if (opened) return {};
    return std::unexpected("file manager: " + shown.error() + "; folder: " + opened.error());
  }
};

}  // namespace

std::shared_ptr<FileRevealer> desktop_file_revealer() { return std::make_shared<DesktopFileRevealer>(); }

}  // namespace vorn::desktop::platform
