/*
 * Lets web addresses through to the desktop's default handler and refuses the rest. The check sits
 * inside the GIO opener, so its callers need not make it first.
 */
#include "desktop/auth/url_opener.hpp"

#include <gio/gio.h>

#include "desktop/glib/handle.hpp"

namespace vorn::desktop::auth {

std::expected<void, std::string> check_web_address(std::string_view address) {
  // The C call would stop at a NUL and open a shorter address than checked.
  const bool web = address.starts_with("http://") || address.starts_with("https://");
  if (!web || address.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("only http(s) URLs are allowed"));
  }
  return {};
}

std::expected<void, std::string> GioUrlOpener::open(std::string_view address) {
  if (auto checked = check_web_address(address); !checked) return checked;
  // A string_view need not end in a NUL, which the C call relies on, so the address is copied.
  const std::string text(address);
  glib::Handle<GError> error;
  const gboolean launched = g_app_info_launch_default_for_uri(text.c_str(), nullptr, error.out());
  if (error) return std::unexpected(std::string(error->message != nullptr ? error->message : "launch failed"));
  // Covers a launch that reports failure without filling in the error.
  if (!launched) return std::unexpected(std::string("launch failed"));
  return {};
}

std::expected<void, std::string> open_url(UrlOpener& opener, std::string_view url) {
  auto opened = opener.open(url);
  if (!opened) return std::unexpected("failed to open url: " + opened.error());
  return {};
}

}  // namespace vorn::desktop::auth
