#pragma once

#include <cstddef>
#include <string_view>

#include "daemon/http/http_exchange.hpp"
#include "daemon/proxy/data_plane_state.hpp"

namespace vorn::daemon {

// The largest request body forwarded.
inline constexpr std::size_t kRequestBodyLimit = 16 * 1024 * 1024;

// Forwards one data-plane request to the upstream with the user's key and
// streams the answer back as it arrives: the head as soon as the upstream
// sends it, the body chunk by chunk at the pace the tool reads. A tool that
// goes away stops the upstream transfer at once. A path the data plane does
// not serve (see parse_data_plane_path) gets its 404.
asio::awaitable<Reply> proxy_handler(const DataPlaneState& plane, Exchange& exchange);

// "/anthropic" for "/v1/messages" and the paths under it, the upstream's
// Anthropic-style API, and for "/v1/models" and the paths under it when the
// request speaks Anthropic's API (it carries `anthropic-version`, as
// Anthropic's clients send with every request); nothing for any other path.
std::string_view upstream_prefix(std::string_view api_path, bool speaks_anthropic = false);

// Whether the request carries the header Anthropic's clients send with
// every request.
bool speaks_anthropic(const RequestHead& request);

// Headers that belong to one connection and are not passed on, by lower-case
// name. The answer keeps its content-length.
bool is_hop_by_hop_request_header(std::string_view name);
bool is_hop_by_hop_response_header(std::string_view name);

}  // namespace vorn::daemon
