/*
 * Parses http and https URLs strictly into UpstreamUrl and gives nullopt for whatever the direct
 * path does not take. parse_upstream_url settles the scheme first, since parse_authority picks the
 * default port by it, then checks host and port, then path and query. redirect_target cleans a
 * Location, joins it to the base URL where it is relative and sends the result through the same
 * parser, so a redirect meets the same checks as a first URL. The pool key and same_origin both go
 * by scheme, port and host, whatever the host's letter case.
 */
#include "daemon/proxy/upstream_url.hpp"

#include <algorithm>
#include <charconv>

#include "core/ascii.hpp"
#include "core/percent_encode.hpp"

namespace vorn::daemon {
namespace {

bool is_visible_ascii(char c) { return c > 0x20 && c < 0x7f; }

bool is_host_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// Four decimal parts from 0 to 255 without leading zeros, the one form
// inet_pton takes.
bool is_dotted_quad(std::string_view host) {
  int parts = 0;
  std::size_t at = 0;
  while (at <= host.size() && parts < 4) {
    const std::size_t end = std::min(host.find('.', at), host.size());
    const std::string_view part = host.substr(at, end - at);
    unsigned value = 0;
    const auto [last, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || part.size() > 3 || ec != std::errc{} || last != part.data() + part.size() || value > 255 ||
        (part.size() > 1 && part.front() == '0')) {
      return false;
    }
    ++parts;
    at = end + 1;
  }
  return parts == 4 && at == host.size() + 1;
}

// "127.1", "0x7f.0.0.1" and the like, which libcurl reads as addresses the
// way inet_aton does; only the plain dotted form stays on the direct path.
bool is_odd_ipv4(std::string_view host) {
  // A name made only of hex digits, x and dots is refused too if it starts with a digit: "10.cafe"
  // is, "4you.example" is not.
  if (host.empty() || host.front() < '0' || host.front() > '9') return false;
  const bool numeric_looking = std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X' ||
           c == '.';
  });
  return numeric_looking && !is_dotted_quad(host);
}

bool is_ipv6_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// "host", "host:port", "[v6]" or "[v6]:port" into the URL; false when it is
// none of these.
bool parse_authority(std::string_view authority, UpstreamUrl& url) {
  std::string_view host;
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_ipv6_char)) return false;
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    // The first colon splits, so in "a:1:2" or "user:pw@host" the rest lands in the port, where
    // the number check refuses it.
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_name_char) || is_odd_ipv4(host)) return false;
  }
  const std::uint16_t default_port = url.tls ? 443 : 80;
  url.port = default_port;
  // An empty port, as in "host:", keeps the default.
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) return false;
    url.port = static_cast<std::uint16_t>(value);
  }
  url.host = std::string(host);
  url.host_header = authority.starts_with('[') ? "[" + url.host + "]" : url.host;
  // Built from the parsed number, so under https "host:443" gives "host" and "host:8443" stays as
  // it is.
  if (url.port != default_port) url.host_header += ":" + std::to_string(url.port);
  return true;
}

// Every visible ASCII byte but the letters and digits, which
// percent_encode keeps anyway.
constexpr std::string_view kVisiblePunctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

// A Location as libcurl would send it: blanks and bytes outside ASCII
// percent-encoded, the fragment left out.
std::string cleaned_location(std::string_view location) {
  return core::percent_encode(location.substr(0, location.find('#')), kVisiblePunctuation);
}

}  // namespace

std::string UpstreamUrl::pool_key() const {
  std::string key;
  write_pool_key(key);
  return key;
}

void UpstreamUrl::write_pool_key(std::string& out) const {
  out.assign(tls ? "https://" : "http://");
  core::append_ascii_lower(out, host);
  out += ':';
  out += std::to_string(port);
}

std::string UpstreamUrl::text() const { return (tls ? "https://" : "http://") + host_header + target; }

bool UpstreamUrl::same_origin(const UpstreamUrl& other) const {
  return tls == other.tls && port == other.port && core::ascii_iequals(host, other.host);
}

std::optional<UpstreamUrl> parse_upstream_url(std::string_view text) {
  UpstreamUrl url;
  const auto separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = text.substr(0, separator);
  if (core::ascii_iequals(scheme, "https")) {
    url.tls = true;
  } else if (!core::ascii_iequals(scheme, "http")) {
    return std::nullopt;
  }
  const std::string_view rest = text.substr(separator + 3);
  const auto path_start = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, path_start);
  if (!parse_authority(authority, url)) return std::nullopt;
  const std::string_view target = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  // '#' is itself visible ASCII, so it needs its own test.
  if (!std::all_of(target.begin(), target.end(), is_visible_ascii) || target.find('#') != std::string_view::npos) {
    return std::nullopt;
  }
  url.target = target.starts_with('/') ? std::string(target) : "/" + std::string(target);
  return url;
}

std::optional<UpstreamUrl> redirect_target(const UpstreamUrl& base, std::string_view raw_location) {
  // Blanks are trimmed before encoding, or those at the ends would turn into escapes and stay.
  const std::string location = cleaned_location(core::trim_blanks(raw_location));
  if (location.empty()) return std::nullopt;
  const auto scheme_end = location.find("://");
  const auto first_special = location.find_first_of("/?");
  if (scheme_end != std::string::npos && scheme_end < first_special) return parse_upstream_url(location);
  const std::string origin = (base.tls ? "https://" : "http://") + base.host_header;
  // Tested before the single slash, which "//other/x" would match as well.
  if (location.starts_with("//")) return parse_upstream_url((base.tls ? "https:" : "http:") + location);
  if (location.starts_with('/')) return parse_upstream_url(origin + location);
  // Relative to the base's directory; a bare query replaces the base's.
  const std::string_view path = std::string_view(base.target).substr(0, base.target.find('?'));
  if (location.starts_with('?')) return parse_upstream_url(origin + std::string(path) + location);
  // From "/a/b?x=1", "c" leads to "/a/c": the path is kept up to its last slash.
  return parse_upstream_url(origin + std::string(path.substr(0, path.rfind('/') + 1)) + location);
}

}  // namespace vorn::daemon
