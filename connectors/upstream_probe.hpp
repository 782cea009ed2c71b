#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/platform/tcp_probe.hpp"

// Before a tool is wired straight to the upstream, its host must accept a TCP
// connection: a tool pointed at a URL that cannot be reached just fails.
namespace vorn::connectors {

struct UpstreamProbe {
  const core::platform::TcpProbe* tcp = &core::platform::system_tcp_probe();
  std::uint16_t port = 443;
  // Per address; there is no overall limit.
  std::chrono::milliseconds limit{1500};
};

// True when VORN_SKIP_UPSTREAM_PROBE is exactly "1", or "true" in any ASCII
// letter case.
bool upstream_probe_skipped();

// The host the probe dials: the upstream without white space, without a
// lower-case "https://" or "http://", user information, port, path, query or
// fragment, and without the brackets of an IPv6 literal. An empty host is the
// default upstream's.
std::string probe_host(std::string_view upstream);

// Success when the probe is skipped or some address of the upstream's host
// accepts a connection (tried in the resolver's order); otherwise Other with
// the refusal to wire.
core::Status probe_upstream(std::string_view upstream, const UpstreamProbe& probe = {});

}  // namespace vorn::connectors
