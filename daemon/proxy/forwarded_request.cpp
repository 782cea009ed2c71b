/*
 * Builds the request that goes upstream out of the tool's request and the target.
 * upstream_request_for refuses a bad key first, then picks the path prefix, makes the URL both as
 * text and parsed from the same parts, copies the headers that may pass, and appends the daemon's
 * own last. The copy drops the names the daemon appends, so no line of the tool's can stand beside
 * them. upstream_url_text repeats the prefix and URL steps, so its text equals the request's url.
 */
#include "daemon/proxy/forwarded_request.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "core/ascii.hpp"
#include "daemon/proxy/forwarding_rules.hpp"
#include "daemon/proxy/settings_in_request.hpp"

namespace vorn::daemon {
namespace {

constexpr std::array<std::string_view, 9> kHopByHop = {
    "te",         "upgrade",           "trailers", "connection", "keep-alive", "content-length",
    "transfer-encoding", "proxy-authenticate", "proxy-authorization"};

// The path, or a path under it.
bool is_at_or_under(std::string_view api_path, std::string_view root) {
  // The size test comes before the index, so an exact match never reads past the end.
  // "/v1/messages/batches" is under "/v1/messages"; "/v1/messages2" starts with it too, but has a
  // 2 where the slash must be, and is not.
  return api_path.starts_with(root) && (api_path.size() == root.size() || api_path[root.size()] == '/');
}

// Adds the names a Connection header's value lists, lower-case: headers
// meant for one hop only.
void add_connection_named(std::string_view list, std::vector<std::string>& names) {
  // For "close, X-Trace" the first round takes "close" and leaves " X-Trace"; the second finds no
  // comma, takes the rest and empties the list. Empty items, as in "a,,b", are skipped.
  while (!list.empty()) {
    const std::size_t comma = std::min(list.find(','), list.size());
    const std::string_view name = core::trim_blanks(list.substr(0, comma));
    list.remove_prefix(std::min(comma + 1, list.size()));
    if (!name.empty()) names.push_back(core::ascii_lower(name));
  }
}

std::vector<std::string> connection_named(const RequestHead& request) {
  std::vector<std::string> names;
  // Connection may come on several lines, and the names on all of them count.
  for (auto [it, end] = request.equal_range(http::field::connection); it != end; ++it) {
    add_connection_named(it->value(), names);
  }
  return names;
}

bool is_named(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string url_text(const UpstreamTarget& target, std::string_view prefix, std::string_view api_path,
                     std::optional<std::string_view> query) {
  std::string url;
  url.reserve(target.base.size() + prefix.size() + api_path.size() + (query ? query->size() + 1 : 0));
  url += target.base;
  url += prefix;
  url += api_path;
  // A query that is present but empty still gets its question mark; only an absent one leaves it
  // out.
  if (query) {
    url += '?';
    url += *query;
  }
  return url;
}

}  // namespace

std::string_view upstream_prefix(std::string_view api_path, bool speaks_anthropic) {
  const bool anthropic =
      is_at_or_under(api_path, "/v1/messages") || (speaks_anthropic && is_at_or_under(api_path, "/v1/models"));
  return anthropic ? std::string_view("/anthropic") : std::string_view();
}

bool speaks_anthropic(const RequestHead& request) { return request.find("anthropic-version") != request.end(); }

bool is_hop_by_hop_request_header(std::string_view name) {
  // The comparison is exact, so a name that is not yet in lower case is not found.
  return std::find(kHopByHop.begin(), kHopByHop.end(), name) != kHopByHop.end();
}

HeaderList forwarded_request_headers(const RequestHead& request) {
  HeaderList out;
  // Two more for the credentials and the mark that may go with them.
  out.reserve(static_cast<std::size_t>(std::distance(request.begin(), request.end())) + 2);
  // Gathered before the loop, since a Connection line may come after the headers it names.
  const std::vector<std::string> hop_only = connection_named(request);
  for (const auto& field : request) {
    // Lower-cased first, because the fixed list and the names from Connection are both in lower
    // case and are compared byte for byte.
    std::string name = core::ascii_lower(field.name_string());
    if (is_hop_by_hop_request_header(name) || name == "host" || is_credential_header(name) || name == "expect" ||
        name == kNoRetainHeader) {
      continue;
    }
    if (is_named(hop_only, name)) continue;
    if (!is_valid_header_value(field.value())) continue;
    out.push_back({std::move(name), std::string(field.value())});
  }
  return out;
}

std::string upstream_url_text(const UpstreamTarget& target, const RequestHead& request, std::string_view api_path,
                              std::optional<std::string_view> query) {
  return url_text(target, upstream_prefix(api_path, speaks_anthropic(request)), api_path, query);
}

std::expected<UpstreamRequest, ProxyError> upstream_request_for(const UpstreamTarget& target,
                                                                const RequestHead& request, std::string_view api_path,
                                                                std::optional<std::string_view> query,
                                                                bool no_retain) {
  if (target.key_refused) return std::unexpected(ProxyError::internal("invalid api key bytes"));
  UpstreamRequest out;
  out.method = std::string(request.method_string());
  const std::string_view prefix = upstream_prefix(api_path, speaks_anthropic(request));
  out.url = url_text(target, prefix, api_path, query);
  out.direct_url = target.url_with(prefix, api_path, query);
  out.headers = forwarded_request_headers(request);
  // When the target has no credentials, the request goes without any authorization line, as the
  // tool's own was dropped in the copy.
  if (target.credentials) out.headers.push_back({"authorization", *target.credentials});
  if (no_retain) out.headers.push_back({std::string(kNoRetainHeader), "1"});
  return out;
}

}  // namespace vorn::daemon
