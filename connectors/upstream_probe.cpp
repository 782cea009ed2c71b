/*
 * Checks that the upstream's host accepts a TCP connection before a tool is pointed at it. The
 * upstream text is cut down to a bare host, the host is resolved, and the first address that
 * connects ends the check with success.
 */
#include "connectors/upstream_probe.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/build_config.hpp"
#include "core/platform/env.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors {
namespace {

std::string_view host_of_authority(std::string_view authority) {
  // The last '@' ends the user information, so `user@host:80` becomes `host:80` here and `host`
  // once the port is cut.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    // Brackets are handled before the port, because the colons inside an IPv6 literal would
    // otherwise be taken for the port separator.
    if (close != std::string_view::npos) return authority.substr(1, close - 1);
    return authority;
  }
  return authority.substr(0, authority.find(':'));
}

std::string parsed_host(std::string_view upstream) {
  std::string_view text = core::trim_unicode_whitespace(upstream);
  // Only the lower-case schemes are recognised; anything else stays part of
  // the host and will not resolve.
  if (text.starts_with("https://")) {
    text.remove_prefix(8);
  } else if (text.starts_with("http://")) {
    text.remove_prefix(7);
  }
  // The authority is cut out first, so an '@' or ':' in a path or query cannot affect the host.
  return std::string(host_of_authority(text.substr(0, text.find_first_of("/?#"))));
}

std::string host_for_message(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

}  // namespace

bool upstream_probe_skipped() {
  const auto value = core::platform::env_var("VORN_SKIP_UPSTREAM_PROBE");
  return value && (*value == "1" || core::ascii_iequals(*value, "true"));
}

std::string probe_host(std::string_view upstream) {
  std::string host = parsed_host(upstream);
  if (host.empty()) host = parsed_host(core::build::kDefaultUpstream);
  return host;
}

core::Status probe_upstream(std::string_view upstream, const UpstreamProbe& probe) {
  if (upstream_probe_skipped()) return {};
  const std::string host = probe_host(upstream);
  // A host that resolves to no address skips the loop and gets the same refusal as one that does
  // not answer.
  for (const auto& address : probe.tcp->resolve(host, probe.port)) {
    if (probe.tcp->connects_within(address, probe.limit)) return {};
  }
  return core::fail(core::CoreError::other(
      fmt::format("upstream {}:{} is not reachable. Refusing to wire Claude Code to a URL that will fail. Check "
                  "your network / DNS / firewall and retry, or set VORN_SKIP_UPSTREAM_PROBE=1 to bypass.",
                  host_for_message(host), probe.port)));
}

}  // namespace vorn::connectors
