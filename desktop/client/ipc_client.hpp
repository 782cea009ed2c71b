#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/socket_owner.hpp"
#include "ipc/activity_records.hpp"
#include "ipc/config_diff_records.hpp"
#include "ipc/diagnostics_records.hpp"
#include "ipc/ipc_error.hpp"
#include "ipc/log_records.hpp"
#include "ipc/menu_records.hpp"
#include "ipc/notification_records.hpp"
#include "ipc/routing_preview_records.hpp"
#include "ipc/settings_records.hpp"
#include "ipc/status_records.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::desktop::client {

template <class T>
using IpcResult = std::expected<T, ipc::IpcError>;

class HttpPool;

// Which entries a page of the activity list holds (see GET /api/activity).
struct ActivityPageQuery {
  std::optional<std::uint64_t> limit;  // none: the daemon's default page
  std::optional<std::string> before;  // entries older than this id
  bool errors_only = false;
  std::optional<std::string> day;  // a local day, "2025-03-09"
};

// The desktop's client of the daemon's control API. Every operation is one
// blocking request, safe to call from any thread at the same time; run them
// off the GTK main loop. Copies share the two HTTP pools and their
// connections.
class IpcClient {
 public:
  struct Options {
    std::string base = "http://127.0.0.1:7878";
    // Whole exchange, body included. The long limit is for the calls that
    // wire or unwire tools (pause, resume, batch connect, reset).
    std::chrono::milliseconds limit{10'000};
    std::chrono::milliseconds long_limit{300'000};
    // Who holds the listener at the other end.
    std::shared_ptr<const core::platform::SocketOwners> owners = core::platform::kernel_socket_owners();
  };

  IpcClient();
  explicit IpcClient(Options options);

  IpcResult<std::vector<ipc::ToolWiring>> list_tools() const;
  IpcResult<std::vector<ipc::ToolDescriptor>> detect_tools() const;
  IpcResult<ipc::InstallReceipt> connect_tool(std::string_view id) const;
  IpcResult<ipc::DisconnectResult> disconnect_tool(std::string_view id) const;
  IpcResult<ipc::ConnectBatchResult> connect_batch(const std::vector<std::string>& tool_ids) const;
  IpcResult<ipc::ConfigDiff> config_diff(std::string_view id) const;
  IpcResult<ipc::ResetSummary> reset_all() const;
  IpcResult<ipc::KeyStatus> set_api_key(std::string_view key) const;
  IpcResult<ipc::KeyStatus> key_status() const;
  IpcResult<ipc::KeyStatus> clear_api_key() const;

  IpcResult<ipc::DaemonStatus> status() const;
  IpcResult<ipc::MenuViewModel> menu() const;
  IpcResult<ipc::ProxyState> start_proxy() const;
  IpcResult<ipc::ProxyState> stop_proxy() const;
  IpcResult<ipc::ResetSummary> pause_proxy() const;
  IpcResult<ipc::ResumeSummary> resume_proxy() const;
  IpcResult<ipc::LogTail> tail_logs(std::uint32_t lines) const;
  IpcResult<ipc::DaemonMetrics> metrics() const;
  IpcResult<std::vector<ipc::ActivityEntry>> list_activity(std::uint64_t limit) const;
  IpcResult<std::vector<ipc::ActivityEntry>> list_activity(const ActivityPageQuery& query) const;
  // Every entry deleted; the per-day totals stay.
  IpcResult<ipc::HistoryDeleted> delete_history() const;
  IpcResult<ipc::ActivityDetail> activity_detail(std::string_view id) const;
  IpcResult<ipc::SpendSummary> spend() const;
  // The last `days` local days, oldest first.
  IpcResult<std::vector<ipc::SpendDay>> spend_days(std::uint64_t days) const;
  IpcResult<ipc::DiagnosticsReport> diagnostics(bool force_refresh) const;
  IpcResult<ipc::RoutingPreview> routing_preview(const ipc::RoutingPreviewRequest& request) const;
  IpcResult<std::vector<ipc::NotificationEntry>> list_notifications(bool unread_only) const;
  IpcResult<ipc::NotificationEntry> ack_notification(std::string_view id) const;
  // Has the daemon keep an "update available" notification for the version,
  // once per version.
  IpcResult<ipc::NotificationEntry> update_found(std::string_view version) const;
  IpcResult<ipc::AckAllResult> ack_all_notifications() const;
  IpcResult<std::vector<ipc::TierInfo>> list_tiers() const;
  IpcResult<ipc::Settings> settings() const;
  IpcResult<ipc::Settings> change_settings(const ipc::SettingsChange& change) const;
  IpcResult<ipc::Settings> reset_settings() const;

  // The base without trailing slashes, followed by `path`.
  std::string url(std::string_view path) const;

 private:
  struct Call;
  template <class T>
  IpcResult<T> run(const Call& call) const;

  std::string base_;
  std::shared_ptr<HttpPool> short_pool_;
  std::shared_ptr<HttpPool> long_pool_;
};

// One path segment: every byte outside A-Z a-z 0-9 - _ as %XX, so an id
// cannot add segments, a query or a fragment, or collapse with "..".
std::string encode_path_segment(std::string_view id);

}  // namespace vorn::desktop::client
