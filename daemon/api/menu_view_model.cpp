/*
 * Builds the tray menu's snapshot from daemon status, spend history, the daily cap, the connectors
 * and the notification store, and answers it as JSON. The handler copies the state into a closure
 * and runs the build through run_blocking. The build is more than a read: collecting the tool rows
 * also passes each status obtained to the notification store, so the order of the steps matters.
 */
#include "daemon/api/menu_view_model.hpp"

#include <map>
#include <string>

#include "daemon/activity/activity_entry.hpp"
#include "daemon/api/run_blocking.hpp"
#include "daemon/api/spend_summary.hpp"
#include "daemon/api/status_handlers.hpp"
#include "daemon/notifications/drift_notices.hpp"

namespace vorn::daemon::api {
namespace {

// With an empty map each receipt lookup misses, so detected tools are still listed, only without a
// receipt.
std::map<std::string, ipc::InstallReceipt> receipts_or_none(const DaemonState& state) {
  auto manifest = state.load_manifest();
  if (!manifest) return {};
  return std::move(manifest->tools);
}

std::optional<ipc::InstallReceipt> receipt_of(const std::map<std::string, ipc::InstallReceipt>& receipts,
                                              const std::string& id) {
  const auto it = receipts.find(id);
  if (it == receipts.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::vector<ipc::ToolWiring> menu_tool_rows(const DaemonState& state) {
  const auto receipts = receipts_or_none(state);
  std::vector<ipc::ToolWiring> rows;
  // The id map is ordered by the ids' bytes.
  for (const auto& [id, connector] : state.connectors->by_id) {
    auto found = connector->detect();
    // Two layers: the first test catches a detection that failed, the second one that ran and
    // found nothing.
    if (!found || !*found) continue;
    std::optional<ipc::InstallReceipt> receipt = receipt_of(receipts, id);
    auto status = connector->status(receipt ? &*receipt : nullptr);
    // Must stay ahead of the push_back below, which moves the receipt that this pointer refers to.
    if (status) note_tool_status(*state.notifications, *connector, *status, receipt ? &*receipt : nullptr, state.clock->utc_now());
    rows.push_back(
        ipc::ToolWiring{std::move(**found), id, status ? *status : ipc::ToolStatus::Unconfigured, std::move(receipt)});
  }
  return rows;
}

ipc::MenuViewModel build_menu_view_model(const DaemonState& state) {
  ipc::MenuViewModel menu;
  menu.status = build_daemon_status(state);
  // Without a history the spend, savings and last route keep the model's defaults.
  if (state.history) {
    const core::LocalDay today = core::local_day_of(state.clock->utc_now());
    // Both ends of the range are today, so the sums cover a single local day.
    const SpendSums sums = sum_of(state.history->totals_between(today, today));
    menu.spend_today_usd = sums.spend_usd;
    menu.savings_today_usd = sums.savings_usd;
    menu.requests_today = sums.count;
    menu.spend_day = core::format_local_day(today);
    if (auto newest = state.history->latest()) menu.last_route = activity_summary_from_record(*newest);
  }
  if (state.daily_cap) {
    if (auto cap = state.daily_cap->standing(state.clock->utc_now())) {
      menu.daily_cap = ipc::DailyCapStanding{cap->cap_usd, cap->spent_usd, cap->resets_at, cap->reached};
    }
  }
  menu.tools = menu_tool_rows(state);
  // Counted after menu_tool_rows, so a notice added while the tools were checked is already
  // included.
  menu.unread_notifications = static_cast<std::uint32_t>(state.notifications->unread_count());
  // Read afresh at the end: a build that starts just before local midnight can carry yesterday's
  // sums with a time from today.
  menu.built_at = state.clock->utc_now();
  menu.paused = is_paused();
  return menu;
}

asio::awaitable<Response> api_menu(DaemonState state) {
  // Waits for the manifest lock and reads the tools' files: off the
  // request's own thread.
  auto build = [state] { return build_menu_view_model(state); };
  auto menu = co_await run_blocking(std::move(build));
  if (!menu) co_return into_response(menu.error());
  co_return write_json_answer(*menu);
}

}  // namespace vorn::daemon::api
