#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::daemon {

// An http or https URL in the plain form the direct client takes: a host
// name, IPv4 address or bracketed IPv6 address, an optional port, and a
// path and query of visible ASCII. Anything else (credentials, fragments,
// spaces, other bytes) is left to libcurl, which parses URLs its own way.
struct UpstreamUrl {
  bool tls = false;
  std::string host;         // without brackets
  std::string host_header;  // as the Host header carries it: no default port
  std::uint16_t port = 0;
  std::string target;       // path and query, "/" when the URL has none

  // Connections are pooled per scheme, host and port.
  std::string pool_key() const;
  // The same key written over `out`, whose room is reused.
  void write_pool_key(std::string& out) const;
  std::string text() const;  // the URL again, for a redirect's base
  bool same_origin(const UpstreamUrl& other) const;
};

std::optional<UpstreamUrl> parse_upstream_url(std::string_view url);

// The URL a redirect's Location leads to from `base`; none when it cannot
// be followed on the direct path.
std::optional<UpstreamUrl> redirect_target(const UpstreamUrl& base, std::string_view location);

}  // namespace vorn::daemon
