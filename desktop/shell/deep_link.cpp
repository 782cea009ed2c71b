/*
 * Picks the link out of a launch's arguments and announces links to the listeners in this process.
 * The DeepLinks constructor marks the event as kept in the process before open() can emit it.
 */
#include "desktop/shell/deep_link.hpp"

#include <gio/gio.h>

#include <algorithm>

#include "core/ascii.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/shell/event_hub.hpp"

namespace vorn::desktop::shell {

std::optional<std::string> link_of_launch(std::span<const std::string> argv) {
  if (argv.size() != 2) return std::nullopt;
  const std::string& text = argv[1];
  // g_uri_parse() stops at the first NUL, so anything after one would be returned without having
  // been parsed.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS);
  const auto uri = glib::adopt(g_uri_parse(text.c_str(), flags, nullptr));
  if (!uri) return std::nullopt;
  const std::string scheme = core::ascii_lower(g_uri_get_scheme(uri.get()));
  if (std::find(config::kLinkSchemes.begin(), config::kLinkSchemes.end(), scheme) == config::kLinkSchemes.end()) {
    return std::nullopt;
  }
  // The scheme is ASCII and leads the text, so only it changes.
  return scheme + text.substr(scheme.size());
}

DeepLinks::DeepLinks(EventHub& events) : events_(events) { events_.keep_in_process(std::string(kNewUrlEvent)); }

void DeepLinks::open(std::string url) {
  // Copies the URL, since the next line moves it into the event.
  current_ = {url};
  events_.emit(std::string(kNewUrlEvent), nlohmann::json::array({std::move(url)}));
}

}  // namespace vorn::desktop::shell
