#pragma once

#include <expected>
#include <optional>
#include <string>

#include "daemon/api/json_body.hpp"
#include "daemon/api/routing_preview_records.hpp"
#include "daemon/daemon_state.hpp"

namespace vorn::daemon::api {

// The largest preview answer read from the upstream; a longer one is not
// a preview.
inline constexpr std::size_t kPreviewAnswerLimit = 64 * 1024;

// POSTs the request to "{base}/v1/preview" with the key, 5 s for the whole
// exchange. None on every failure: no answer, a status outside 2xx, a body
// that is not a preview.
asio::awaitable<std::optional<RoutingPreview>> fetch_upstream_preview(std::string base, std::string api_key,
                                                                      RoutingPreviewRequest request);

// The upstream's preview unchanged, else the local rule's. Without a key the
// upstream is not asked.
asio::awaitable<RoutingPreview> preview_with_fallback(std::string base, std::string api_key,
                                                      RoutingPreviewRequest request);

// POST /api/routing-preview: 400 for an unreadable body or an empty prompt,
// else 200 with a preview.
asio::awaitable<Response> api_routing_preview(DaemonState state,
                                              std::expected<RoutingPreviewRequest, BodyRefusal> body);

}  // namespace vorn::daemon::api
