/*
 * Builds the route table of the control API by binding handlers to the daemon state. Routes are
 * collected in two routers: one stays open, the other gets the bearer token check as a layer, and
 * then the second is merged into the first. A route's protection therefore depends on which router
 * it is added to. The adapters fit each handler's shape, plain or coroutine, with or without an
 * id, query or body, to the one form the router takes.
 */
#include "daemon/api/api_router.hpp"

#include "daemon/api/activity_handlers.hpp"
#include "daemon/api/batch_connect.hpp"
#include "daemon/api/bearer_token.hpp"
#include "daemon/api/config_diff.hpp"
#include "daemon/api/diagnostics_handlers.hpp"
#include "daemon/api/diagnostics_probe.hpp"
#include "daemon/api/key_handlers.hpp"
#include "daemon/api/logs_tail.hpp"
#include "daemon/api/menu_view_model.hpp"
#include "daemon/api/notification_handlers.hpp"
#include "daemon/api/pause_routing.hpp"
#include "daemon/api/route_adapters.hpp"
#include "daemon/api/routing_preview.hpp"
#include "daemon/api/settings_handlers.hpp"
#include "daemon/api/spend_summary.hpp"
#include "daemon/api/status_handlers.hpp"
#include "daemon/api/tiers.hpp"
#include "daemon/api/tool_connect.hpp"
#include "daemon/api/tool_disconnect.hpp"
#include "daemon/api/tool_listing.hpp"
#include "daemon/api/tool_reset.hpp"

namespace vorn::daemon::api {
namespace {

using http::verb;

// Gives api_tiers, which needs no state, the signature that answer() expects of a handler.
Response tiers(const DaemonState&) { return api_tiers(); }

}  // namespace

Router build_api_router(const DaemonState& state) {
  // One call yields both diagnostics handlers; each is moved into its own route below, so neither
  // may be used again afterwards.
  DiagnosticsRoutes diagnostics = diagnostics_routes(state, probe_upstream_health);
  Router open;
  open.route("/api/version", verb::get, answer(state, api_version));

  // Order as the desktop's route table lists them.
  Router guarded;
  // The 2 given to the id adapters is the position of :id among the path's segments, counted from
  // zero: in /api/tools/:id/connect, api is 0, tools 1 and :id 2. A route with its id elsewhere
  // needs another number. Fixed paths such as /api/tools/reset and /api/notifications/ack-all
  // differ in segment count from the :id routes beside them, so they do not compete for the same
  // request. One path may appear several times with different verbs, as /api/key does.
  guarded.route("/api/status", verb::get, answer(state, api_status))
      .route("/api/tools", verb::get, answer_async(state, api_list_tools))
      .route("/api/tools/reset", verb::post, answer_async(state, api_reset_tools))
      .route("/api/tools/connect-batch", verb::post,
             answer_body_async<ipc::ConnectBatchRequest>(state, api_connect_batch))
      .route("/api/tools/:id/connect", verb::post, answer_id_async(state, 2, api_connect_tool))
      .route("/api/tools/:id/disconnect", verb::post, answer_id_async(state, 2, api_disconnect_tool))
      .route("/api/tools/:id/config-diff", verb::get, answer_id_async(state, 2, api_config_diff))
      .route("/api/logs/tail", verb::get, answer_query<LogTailQuery>(state, api_tail_logs))
      .route("/api/metrics", verb::get, answer(state, api_metrics))
      .route("/api/key", verb::post, answer_body<ipc::SetKeyRequest>(state, api_set_key))
      .route("/api/key", verb::delete_, answer(state, api_clear_key))
      .route("/api/key", verb::get, answer(state, api_get_key))
      .route("/api/proxy/start", verb::post, answer(state, api_proxy_start))
      .route("/api/proxy/stop", verb::post, answer(state, api_proxy_stop))
      .route("/api/proxy/pause", verb::post, answer_async(state, api_proxy_pause))
      .route("/api/proxy/resume", verb::post, answer_async(state, api_proxy_resume))
      .route("/api/menu", verb::get, answer_async(state, api_menu))
      .route("/api/activity", verb::get, answer_query_async<ActivityQuery>(state, api_list_activity))
      .route("/api/activity", verb::delete_, answer_async(state, api_delete_history))
      .route("/api/activity/:id", verb::get, answer_id_async(state, 2, api_activity_detail))
      .route("/api/spend", verb::get, answer(state, api_spend))
      .route("/api/spend/days", verb::get, answer_query<SpendDaysQuery>(state, api_spend_days))
      .route("/api/diagnostics", verb::get, std::move(diagnostics.report))
      .route("/api/diagnostics/test", verb::post, std::move(diagnostics.test))
      .route("/api/routing-preview", verb::post,
             answer_body_async<ipc::RoutingPreviewRequest>(state, api_routing_preview))
      .route("/api/notifications", verb::get, answer_query<NotificationsQuery>(state, api_list_notifications))
      .route("/api/notifications/:id/ack", verb::post, answer_id(state, 2, api_ack_notification))
      .route("/api/notifications/ack-all", verb::post, answer(state, api_ack_all_notifications))
      .route("/api/notifications/update-available", verb::post,
             answer_body<ipc::UpdateFoundRequest>(state, api_update_found))
      .route("/api/tiers", verb::get, answer(state, tiers))
      .route("/api/tools/detect", verb::post, answer(state, api_detect_tools))
      .route("/api/settings", verb::get, answer_async(state, api_get_settings))
      .route("/api/settings", verb::patch, answer_object_body_async(state, api_change_settings))
      .route("/api/settings", verb::delete_, answer_async(state, api_reset_settings));
  // Applied while the guarded routes are still on their own; layering after the merge would put
  // /api/version behind the token too.
  guarded.layer(require_ipc_token(state));

  // The guarded router is moved from here on, so later routes that need the token must be added
  // above the layer call.
  open.merge(std::move(guarded));
  return open;
}

}  // namespace vorn::daemon::api
