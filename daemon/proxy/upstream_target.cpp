/*
 * Prepares what requests to one upstream share, so that each request only copies the parsed base
 * and fills in its own target. The cell keeps the latest prepared value and replaces it when the
 * base or key differs. Prepared values are const and shared, so a request holding the old one is
 * undisturbed by a change.
 */
#include "daemon/proxy/upstream_target.hpp"

#include <algorithm>
#include <utility>

#include "daemon/http/http_types.hpp"

namespace vorn::daemon {
namespace {

// Bytes from 0x80 up fail whether char is signed (negative) or unsigned (too large).
bool is_url_byte(char c) { return c > 0x20 && c < 0x7f; }

// The path the base names after its host and port: "" or "/..."; none
// when it has a query or a fragment (or no scheme).
std::optional<std::string_view> base_path(std::string_view base) {
  const auto separator = base.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view rest = base.substr(separator + 3);
  const auto path_start = rest.find_first_of("/?#");
  if (path_start == std::string_view::npos) return std::string_view();
  const std::string_view path = rest.substr(path_start);
  if (path.front() != '/' || path.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  return path;
}

}  // namespace

UpstreamTarget UpstreamTarget::prepare(std::string base, std::string key) {
  UpstreamTarget target;
  target.base = std::move(base);
  target.key = std::move(key);
  if (!target.key.empty()) {
    std::string credentials = "Bearer " + target.key;
    if (is_valid_header_value(credentials)) {
      target.credentials = std::move(credentials);
    } else {
      target.key_refused = true;
    }
  }
  if (const std::optional<std::string_view> path = base_path(target.base)) {
    target.base_url = parse_upstream_url(target.base);
    // Copied because the view points into `target.base`, and would not reliably survive a move of
    // the target.
    target.base_target = std::string(*path);
  }
  return target;
}

std::optional<UpstreamUrl> UpstreamTarget::url_with(std::string_view prefix, std::string_view api_path,
                                                    std::optional<std::string_view> query) const {
  if (!base_url) return std::nullopt;
  const auto visible = [](std::string_view s) {
    // '#' is a visible byte, so it needs a test of its own.
    return std::all_of(s.begin(), s.end(), is_url_byte) && s.find('#') == std::string_view::npos;
  };
  if (!visible(api_path) || (query && !visible(*query))) return std::nullopt;
  UpstreamUrl url = *base_url;
  // Base path "/v1", prefix "/a", path "/b" and query "x=1" make "/v1/a/b?x=1". A query that is
  // present but empty still adds the '?'.
  url.target.assign(base_target);
  url.target += prefix;
  url.target += api_path;
  if (query) {
    url.target += '?';
    url.target += *query;
  }
  return url;
}

std::shared_ptr<const UpstreamTarget> UpstreamTargetCell::current(const ProxyConfig& config) {
  std::lock_guard lock(mutex_);
  // Compared and rebuilt under the lock, so threads that meet the same change prepare it once.
  if (!target_ || target_->base != config.upstream_base || target_->key != config.api_key) {
    target_ = std::make_shared<const UpstreamTarget>(UpstreamTarget::prepare(config.upstream_base, config.api_key));
  }
  return target_;
}

}  // namespace vorn::daemon
