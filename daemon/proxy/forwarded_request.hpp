#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "daemon/http/http_types.hpp"
#include "daemon/proxy/data_plane_error.hpp"
#include "daemon/proxy/upstream_request.hpp"
#include "daemon/proxy/upstream_target.hpp"

// The tool's request as it goes upstream: where to, with which of its
// headers, and with the user's key in place of the tool's.
namespace vorn::daemon {

// "/anthropic" for "/v1/messages" and the paths under it, the upstream's
// Anthropic-style API, and for "/v1/models" and the paths under it when the
// request speaks Anthropic's API (it carries `anthropic-version`, as
// Anthropic's clients send with every request); nothing for any other path.
std::string_view upstream_prefix(std::string_view api_path, bool speaks_anthropic = false);

// Whether the request carries the header Anthropic's clients send with
// every request.
bool speaks_anthropic(const RequestHead& request);

// Headers that belong to one connection and are not passed on, by lower-case
// name.
bool is_hop_by_hop_request_header(std::string_view name);

// Every request header in order, every value of a repeated one, without the
// connection's own headers (the fixed ones and those its Connection header
// names), the tool's host and credentials (the placeholder key, in any of
// the credential headers), the expectation that this side has already
// answered, a no-retain mark, which is the daemon's to set, and values that
// cannot go on a header line.
HeaderList forwarded_request_headers(const RequestHead& request);

// The upstream request for the tool's request to `api_path` (with its
// query, if any), its body still to come, its URL parsed for the direct path
// from the target's; or the refusal of a key that cannot be put on a header
// line. With `no_retain`, the request asks the upstream not to keep it.
std::expected<UpstreamRequest, ProxyError> upstream_request_for(const UpstreamTarget& target,
                                                                const RequestHead& request, std::string_view api_path,
                                                                std::optional<std::string_view> query, bool no_retain);

// The URL of that request, as its failures name it.
std::string upstream_url_text(const UpstreamTarget& target, const RequestHead& request, std::string_view api_path,
                              std::optional<std::string_view> query);

}  // namespace vorn::daemon
