/*
 * Answers a routing preview by asking the upstream first and using a local rule when that gives
 * nothing. `api_routing_preview` checks the body, copies the base and key out of the shared proxy
 * configuration and passes them to `preview_with_fallback`. Failures in `fetch_upstream_preview`
 * collapse to none, so the client then gets a 200 with the local preview and not an upstream
 * error.
 */
#include "daemon/api/routing_preview.hpp"

#include <chrono>
#include <utility>

#include "daemon/api/routing_preview_rule.hpp"
#include "daemon/api/upstream_call.hpp"
#include "daemon/http/http_types.hpp"
#include "daemon/http/trailing_slashes.hpp"

namespace vorn::daemon::api {
namespace {

constexpr std::chrono::seconds kPreviewTimeLimit{5};

std::optional<UpstreamRequest> preview_request(const std::string& base, const std::string& api_key,
                                               const ipc::RoutingPreviewRequest& request) {
  std::string credentials = "Bearer " + api_key;
  // Tested before anything is sent: a key that cannot stand in a header yields none, which ends in
  // the local preview.
  if (!is_valid_header_value(credentials)) return std::nullopt;
  RecordWriter body;
  write_record(body, request);
  UpstreamRequest out;
  out.method = "POST";
  // Stripping first means that a base with or without a trailing slash gives a single slash before
  // `v1`.
  out.url = strip_trailing_slashes(base) + "/v1/preview";
  out.headers = {{"authorization", std::move(credentials)}, {"content-type", "application/json"}};
  out.body = body.take();
  return out;
}

}  // namespace

asio::awaitable<std::optional<ipc::RoutingPreview>> fetch_upstream_preview(std::string base, std::string api_key,
                                                                           ipc::RoutingPreviewRequest request) {
  auto upstream_request = preview_request(base, api_key, request);
  if (!upstream_request) co_return std::nullopt;
  auto call = co_await UpstreamCall::send(std::move(*upstream_request), kPreviewTimeLimit);
  if (!call || call->status() < 200 || call->status() > 299) co_return std::nullopt;
  const auto body = co_await call->read_body(kPreviewAnswerLimit);
  if (!body) co_return std::nullopt;
  auto preview = decode_json_record<ipc::RoutingPreview>(*body);
  if (!preview) co_return std::nullopt;
  co_return std::move(*preview);
}

asio::awaitable<ipc::RoutingPreview> preview_with_fallback(std::string base, std::string api_key,
                                                           ipc::RoutingPreviewRequest request) {
  if (!api_key.empty()) {
    // `request` is copied here, not moved, because the local rule below still needs it when this
    // returns none.
    if (auto preview = co_await fetch_upstream_preview(std::move(base), std::move(api_key), request)) {
      co_return std::move(*preview);
    }
  }
  co_return local_preview_heuristic(request);
}

asio::awaitable<Response> api_routing_preview(DaemonState state,
                                              std::expected<ipc::RoutingPreviewRequest, BodyRefusal> body) {
  if (!body) co_return into_response(body_refusal_error(body.error()));
  if (body->prompt.empty()) co_return into_response(IpcError::bad_request("prompt is required"));
  std::string base;
  std::string api_key;
  // Both values are copied within one `read`, so they come from the same configuration and no
  // reference to it has to last across the await below.
  state.proxy_config->read([&](const ProxyConfig& c) {
    base = c.upstream_base;
    api_key = c.api_key;
  });
  const ipc::RoutingPreview preview =
      co_await preview_with_fallback(std::move(base), std::move(api_key), std::move(*body));
  co_return write_json_answer(preview);
}

}  // namespace vorn::daemon::api
