/*
 * Builds the address of the sign-in page for the browser, along with two values meant for its
 * parameters: the loopback redirect address and a device name.
 */
#include "desktop/auth/authorize_address.hpp"

#include <gio/gio.h>

#include "core/form_encode.hpp"
#include "core/platform/env.hpp"
#include "core/platform/host_name.hpp"
#include "core/utf8.hpp"
#include "desktop/glib/handle.hpp"

namespace vorn::desktop::auth {
// The numeric address spares the browser a name lookup, which "localhost" would need.
std::string loopback_redirect_uri(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/callback"; }

std::expected<std::string, std::string> authorize_address(std::string_view web_base, std::string_view state,
                                                          std::string_view challenge, std::string_view redirect_uri,
                                                          std::string_view device) {
  const std::string page = std::string(web_base) + "/desktop/authorize";
  glib::Handle<GError> error;
  // Parsed only as a check on web_base; the result is built from the page text itself.
  const auto parsed = glib::adopt(g_uri_parse(page.c_str(), G_URI_FLAGS_NONE, error.out()));
  if (!parsed) return std::unexpected("bad authorize url: " + std::string(error ? error->message : "not a URL"));
  // Encoding keeps each value whole within the query: the ":" and "/" of the redirect address
  // become "%3A" and "%2F".
  return page + "?" +
         core::form_encode_pairs({{"response_type", "code"},
                                  {"state", std::string(state)},
                                  {"code_challenge", std::string(challenge)},
                                  {"code_challenge_method", "S256"},
                                  {"redirect_uri", std::string(redirect_uri)},
                                  {"device", std::string(device)}});
}

// The environment is asked first, so HOSTNAME can override the name the system reports.
std::string device_name() {
  // The name this computer goes by; never "windows", which would be false here.
  if (auto host = core::platform::env_var_nonempty("HOSTNAME"); host && core::is_valid_utf8(*host)) return *host;
  if (auto host = core::platform::host_name()) return *host;
  return "linux";
}

}  // namespace vorn::desktop::auth
