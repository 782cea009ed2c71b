#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/proxy/upstream_url.hpp"
#include "daemon/state/proxy_config.hpp"

namespace vorn::daemon {

// Where the data plane's requests go and with which key, prepared once for
// the configuration they share rather than for each request: the base URL
// parsed for the direct path, the credentials line made and checked.
struct UpstreamTarget {
  std::string base;  // the upstream's URL, no trailing "/"
  std::string key;   // the user's key; empty: none is sent
  // "Bearer <key>"; none without a key, or for a key that cannot go on a
  // header line (`key_refused`).
  std::optional<std::string> credentials;
  bool key_refused = false;
  // The base as the direct path takes it, and the path it names ("" or
  // "/..."), which every request's target starts with; none when the base
  // is left to libcurl, or has a query.
  std::optional<UpstreamUrl> base_url;
  std::string base_target;

  static UpstreamTarget prepare(std::string base, std::string key);

  // The direct path's URL of `base` followed by `rest` ("/..."), as
  // parse_upstream_url reads the two together; none when only libcurl takes
  // it.
  std::optional<UpstreamUrl> url_with(std::string_view prefix, std::string_view api_path,
                                      std::optional<std::string_view> query) const;
};

// The target of the configuration in force, prepared again only when the
// base or the key changes. Safe from any thread.
class UpstreamTargetCell {
 public:
  std::shared_ptr<const UpstreamTarget> current(const ProxyConfig& config);

 private:
  std::mutex mutex_;
  std::shared_ptr<const UpstreamTarget> target_;
};

}  // namespace vorn::daemon
