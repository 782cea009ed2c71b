#pragma once

#include <expected>
#include <optional>
#include <string>

#include "daemon/api/json_body.hpp"
#include "daemon/state/daemon_state.hpp"
#include "ipc/routing_preview_records.hpp"

namespace vorn::daemon::api {

// The largest preview answer read from the upstream; a longer one is not
// a preview.
inline constexpr std::size_t kPreviewAnswerLimit = 64 * 1024;

// POSTs the request to "{base}/v1/preview" with the key, 5 s for the whole
// exchange. None on every failure: no answer, a status outside 2xx, a body
// that is not a preview.
asio::awaitable<std::optional<ipc::RoutingPreview>> fetch_upstream_preview(std::string base, std::string api_key,
                                                                           ipc::RoutingPreviewRequest request);

// The upstream's preview unchanged, else the local rule's. Without a key the
// upstream is not asked.
asio::awaitable<ipc::RoutingPreview> preview_with_fallback(std::string base, std::string api_key,
                                                           ipc::RoutingPreviewRequest request);

// POST /api/routing-preview: 400 for an unreadable body or an empty prompt,
// else 200 with a preview.
asio::awaitable<Response> api_routing_preview(DaemonState state,
                                              std::expected<ipc::RoutingPreviewRequest, BodyRefusal> body);

}  // namespace vorn::daemon::api
