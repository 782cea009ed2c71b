#pragma once

#include <optional>
#include <string>

#include "daemon/http/http_types.hpp"
#include "daemon/proxy/upstream_url.hpp"

namespace vorn::daemon {

// One request for the upstream, as the forwarding client sends it.
struct UpstreamRequest {
  std::string method;
  std::string url;
  HeaderList headers;  // checked by the caller; `host` and `content-length` come from the URL and body
  std::string body;
  // `url` as the direct path takes it, when the caller has parsed it
  // already; none: the client parses `url` itself.
  std::optional<UpstreamUrl> direct_url;
};

}  // namespace vorn::daemon
