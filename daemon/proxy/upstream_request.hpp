#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "daemon/http_types.hpp"

namespace vorn::daemon {

// What the forwarding client is asked to send, and how; shared by the client
// and the engines that carry its requests.
struct UpstreamClientOptions {
  std::chrono::milliseconds connect_timeout{30'000};
  // The whole exchange, from sending the request to the end of the answer's
  // body, streamed bodies included.
  std::chrono::milliseconds total_timeout{120'000};
  // Trust only this CA bundle instead of the system's roots (tests).
  std::optional<std::filesystem::path> ca_file;
  // Off: a redirect is the answer, as any other status.
  bool follow_redirects = true;
  // Off: libcurl carries every request, including those no proxy variable
  // applies to.
  bool direct_path = true;
};

struct UpstreamRequest {
  std::string method;
  std::string url;
  HeaderList headers;  // checked by the caller; `host` and `content-length` come from the URL and body
  std::string body;
};

}  // namespace vorn::daemon
