/*
 * Each operation describes its request as a Call, and run sends it and turns the reply into a
 * typed record or an IpcError. On the way, url joins the path to the base, ids from callers are
 * percent-encoded before they enter a path, and request records travel as JSON bodies. Two pools
 * differ in their time limit, and the Call picks between them. The client itself remembers nothing
 * from one operation to the next, so it asks for no order of calls.
 */
#include "desktop/client/ipc_client.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/percent_encode.hpp"
#include "desktop/client/http_pool.hpp"
#include "desktop/client/ipc_error_body.hpp"
#include "ipc/request_records.hpp"

namespace vorn::desktop::client {

// One operation's request: method, path, body and which pool.
struct IpcClient::Call {
  // Operations fill these members by position, so their order matters: {"POST", path,
  // std::nullopt, true} sends no body and uses the long pool, while members left out mean no body
  // and the short pool.
  const char* method;
  std::string path;
  std::optional<std::string> json_body;
  bool long_running = false;
};

namespace {

std::string_view without_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return base;
}

}  // namespace

// Encode an id just once: "%" is itself encoded, so "a%20b" would turn into "a%2520b".
std::string encode_path_segment(std::string_view id) { return core::percent_encode(id, "-_"); }

IpcClient::IpcClient() : IpcClient(Options{}) {}

// A pool has one time limit, hence two of them. Only base is moved out of options; owners is
// handed to both pools, so they consult the same object about the listener.
IpcClient::IpcClient(Options options)
    : base_(std::move(options.base)),
      short_pool_(std::make_shared<HttpPool>(options.limit, options.owners)),
      long_pool_(std::make_shared<HttpPool>(options.long_limit, options.owners)) {}

std::string IpcClient::url(std::string_view path) const {
  return std::string(without_trailing_slashes(base_)) + std::string(path);
}

// Fails at three points: the pool's own error when no whole reply came, the daemon's error for a
// status outside 2xx, and an internal error when a 2xx body does not read as T. Nothing is retried
// here, and a POST that timed out may still have taken effect in the daemon.
template <class T>
IpcResult<T> IpcClient::run(const Call& call) const {
  const HttpPool& pool = call.long_running ? *long_pool_ : *short_pool_;
  const HttpRequest request{call.method, url(call.path), call.json_body};
  auto reply = pool.send(request);
  if (!reply) return std::unexpected(reply.error());
  // The pool follows no redirects, so a 302 arrives here and counts as an error just like a 404.
  if (reply->status < 200 || reply->status > 299) return std::unexpected(error_from_reply(reply->status, reply->body));
  auto record = ipc::read_json<T>(reply->body);
  if (!record) {
    return std::unexpected(ipc::IpcError::internal(
        fmt::format("error decoding response body from {}: {}", request.url, record.error().message())));
  }
  return std::move(*record);
}

IpcResult<std::vector<ipc::ToolWiring>> IpcClient::list_tools() const {
  return run<std::vector<ipc::ToolWiring>>({"GET", "/api/tools"});
}

IpcResult<std::vector<ipc::ToolDescriptor>> IpcClient::detect_tools() const {
  return run<std::vector<ipc::ToolDescriptor>>({"POST", "/api/tools/detect"});
}

IpcResult<ipc::InstallReceipt> IpcClient::connect_tool(std::string_view id) const {
  return run<ipc::InstallReceipt>({"POST", fmt::format("/api/tools/{}/connect", encode_path_segment(id))});
}

IpcResult<ipc::DisconnectResult> IpcClient::disconnect_tool(std::string_view id) const {
  return run<ipc::DisconnectResult>({"POST", fmt::format("/api/tools/{}/disconnect", encode_path_segment(id))});
}

IpcResult<ipc::ConnectBatchResult> IpcClient::connect_batch(const std::vector<std::string>& tool_ids) const {
  // The ids go into the JSON body, so they need no percent-encoding. The final true selects the
  // long pool, by default 300 seconds instead of 10.
  return run<ipc::ConnectBatchResult>(
      {"POST", "/api/tools/connect-batch", ipc::to_json(ipc::ConnectBatchRequest{tool_ids}), true});
}

IpcResult<ipc::ConfigDiff> IpcClient::config_diff(std::string_view id) const {
  return run<ipc::ConfigDiff>({"GET", fmt::format("/api/tools/{}/config-diff", encode_path_segment(id))});
}

IpcResult<ipc::ResetSummary> IpcClient::reset_all() const {
  return run<ipc::ResetSummary>({"POST", "/api/tools/reset", std::nullopt, true});
}

IpcResult<ipc::KeyStatus> IpcClient::set_api_key(std::string_view key) const {
  return run<ipc::KeyStatus>({"POST", "/api/key", ipc::to_json(ipc::SetKeyRequest{std::string(key)})});
}

IpcResult<ipc::KeyStatus> IpcClient::key_status() const { return run<ipc::KeyStatus>({"GET", "/api/key"}); }

IpcResult<ipc::KeyStatus> IpcClient::clear_api_key() const { return run<ipc::KeyStatus>({"DELETE", "/api/key"}); }

IpcResult<ipc::DaemonStatus> IpcClient::status() const { return run<ipc::DaemonStatus>({"GET", "/api/status"}); }

IpcResult<ipc::MenuViewModel> IpcClient::menu() const { return run<ipc::MenuViewModel>({"GET", "/api/menu"}); }

IpcResult<ipc::ProxyState> IpcClient::start_proxy() const {
  return run<ipc::ProxyState>({"POST", "/api/proxy/start"});
}

IpcResult<ipc::ProxyState> IpcClient::stop_proxy() const { return run<ipc::ProxyState>({"POST", "/api/proxy/stop"}); }

IpcResult<ipc::ResetSummary> IpcClient::pause_proxy() const {
  return run<ipc::ResetSummary>({"POST", "/api/proxy/pause", std::nullopt, true});
}

IpcResult<ipc::ResumeSummary> IpcClient::resume_proxy() const {
  return run<ipc::ResumeSummary>({"POST", "/api/proxy/resume", std::nullopt, true});
}

IpcResult<ipc::LogTail> IpcClient::tail_logs(std::uint32_t lines) const {
  return run<ipc::LogTail>({"GET", fmt::format("/api/logs/tail?lines={}", lines)});
}

IpcResult<ipc::DaemonMetrics> IpcClient::metrics() const { return run<ipc::DaemonMetrics>({"GET", "/api/metrics"}); }

IpcResult<std::vector<ipc::ActivityEntry>> IpcClient::list_activity(std::uint64_t limit) const {
  // A limit of 0 is still a set optional, so it is sent as "limit=0" rather than left out.
  return list_activity(ActivityPageQuery{.limit = limit});
}

// Only the filters that are set reach the URL: a limit of 50 with errors_only gives
// "/api/activity?limit=50&status=error", and an empty query gives the bare path without a question
// mark.
IpcResult<std::vector<ipc::ActivityEntry>> IpcClient::list_activity(const ActivityPageQuery& query) const {
  std::vector<std::string> fields;
  if (query.limit) fields.push_back(fmt::format("limit={}", *query.limit));
  // Encoding keeps a "&" in the id from starting another field. A day such as "2025-03-09" passes
  // unchanged below, since digits and hyphens are kept.
  if (query.before) fields.push_back("before=" + core::percent_encode(*query.before, "-_"));
  if (query.errors_only) fields.push_back("status=error");
  if (query.day) fields.push_back("day=" + core::percent_encode(*query.day, "-_"));
  const std::string path = fields.empty() ? "/api/activity" : fmt::format("/api/activity?{}", fmt::join(fields, "&"));
  return run<std::vector<ipc::ActivityEntry>>({"GET", path});
}

IpcResult<ipc::HistoryDeleted> IpcClient::delete_history() const {
  // A large file is compacted after the deletion.
  return run<ipc::HistoryDeleted>({"DELETE", "/api/activity", std::nullopt, true});
}

IpcResult<ipc::ActivityDetail> IpcClient::activity_detail(std::string_view id) const {
  return run<ipc::ActivityDetail>({"GET", "/api/activity/" + encode_path_segment(id)});
}

IpcResult<ipc::SpendSummary> IpcClient::spend() const { return run<ipc::SpendSummary>({"GET", "/api/spend"}); }

IpcResult<std::vector<ipc::SpendDay>> IpcClient::spend_days(std::uint64_t days) const {
  return run<std::vector<ipc::SpendDay>>({"GET", fmt::format("/api/spend/days?days={}", days)});
}

IpcResult<ipc::DiagnosticsReport> IpcClient::diagnostics(bool force_refresh) const {
  // A forced refresh is a POST to a path of its own; both routes are read as the same record, so
  // callers need not tell them apart.
  if (force_refresh) return run<ipc::DiagnosticsReport>({"POST", "/api/diagnostics/test"});
  return run<ipc::DiagnosticsReport>({"GET", "/api/diagnostics"});
}

IpcResult<ipc::RoutingPreview> IpcClient::routing_preview(const ipc::RoutingPreviewRequest& request) const {
  return run<ipc::RoutingPreview>({"POST", "/api/routing-preview", ipc::to_json(request)});
}

IpcResult<std::vector<ipc::NotificationEntry>> IpcClient::list_notifications(bool unread_only) const {
  return run<std::vector<ipc::NotificationEntry>>(
      {"GET", unread_only ? "/api/notifications?unread=true" : "/api/notifications?unread=false"});
}

IpcResult<ipc::NotificationEntry> IpcClient::ack_notification(std::string_view id) const {
  return run<ipc::NotificationEntry>({"POST", fmt::format("/api/notifications/{}/ack", encode_path_segment(id))});
}

IpcResult<ipc::NotificationEntry> IpcClient::update_found(std::string_view version) const {
  return run<ipc::NotificationEntry>(
      {"POST", "/api/notifications/update-available", ipc::to_json(ipc::UpdateFoundRequest{std::string(version)})});
}

IpcResult<ipc::AckAllResult> IpcClient::ack_all_notifications() const {
  return run<ipc::AckAllResult>({"POST", "/api/notifications/ack-all"});
}

IpcResult<std::vector<ipc::TierInfo>> IpcClient::list_tiers() const {
  return run<std::vector<ipc::TierInfo>>({"GET", "/api/tiers"});
}

IpcResult<ipc::Settings> IpcClient::settings() const { return run<ipc::Settings>({"GET", "/api/settings"}); }

IpcResult<ipc::Settings> IpcClient::change_settings(const ipc::SettingsChange& change) const {
  return run<ipc::Settings>({"PATCH", "/api/settings", ipc::to_json(change)});
}

IpcResult<ipc::Settings> IpcClient::reset_settings() const {
  return run<ipc::Settings>({"DELETE", "/api/settings"});
}

}  // namespace vorn::desktop::client
