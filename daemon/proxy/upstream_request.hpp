#pragma once

#include <string>

#include "daemon/http/http_types.hpp"

namespace vorn::daemon {

// One request for the upstream, as the forwarding client sends it.
struct UpstreamRequest {
  std::string method;
  std::string url;
  HeaderList headers;  // checked by the caller; `host` and `content-length` come from the URL and body
  std::string body;
};

}  // namespace vorn::daemon
