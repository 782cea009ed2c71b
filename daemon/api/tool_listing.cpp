/*
 * Finds out which tools are present, in two ways. list_tools joins each detected tool with its
 * receipt and current status, and gives up at the first error. detect_tools needs no manifest and
 * skips a connector that fails, so one broken tool does not hide the others.
 */
#include "daemon/api/tool_listing.hpp"

#include "core/log.hpp"
#include "daemon/api/log_target.hpp"
#include "daemon/api/run_blocking.hpp"
#include "daemon/notifications/drift_notices.hpp"

namespace vorn::daemon::api {
namespace {

using ListOutcome = std::expected<std::vector<ipc::ToolWiring>, IpcError>;

}  // namespace

ListOutcome list_tools(const DaemonState& state) {
  auto manifest = state.load_manifest();
  if (!manifest) return std::unexpected(core_error_to_ipc_error(manifest.error()));
  std::vector<ipc::ToolWiring> rows;
  // The id map is ordered by the ids' bytes: the order of the answer.
  for (const auto& [id, connector] : state.connectors->by_id) {
    auto descriptor = connector->detect();
    if (!descriptor) return std::unexpected(core_error_to_ipc_error(descriptor.error()));
    // An error fails the list above, while an empty descriptor means the tool was not detected.
    // Such a tool gets no row, even if the manifest still holds a receipt for it.
    if (!*descriptor) continue;
    std::optional<manifest::InstallReceipt> receipt;
    // Copied so that the row can own it; a tool without one is passed on as a null pointer in the
    // calls below.
    if (const auto it = manifest->tools.find(id); it != manifest->tools.end()) receipt = it->second;
    auto status = connector->status(receipt ? &*receipt : nullptr);
    if (!status) return std::unexpected(core_error_to_ipc_error(status.error()));
    // A listing is therefore not a pure read: each row's status is also handed to the notification
    // code.
    note_tool_status(*state.notifications, *connector, *status, receipt ? &*receipt : nullptr, state.clock->utc_now());
    // The descriptor and receipt are moved out here, so this must stay the last use of both in the
    // loop.
    rows.push_back(ipc::ToolWiring{std::move(**descriptor), id, *status, std::move(receipt)});
  }
  return rows;
}

std::vector<connectors::ToolDescriptor> detect_tools(const connectors::Registry& registry) {
  std::vector<connectors::ToolDescriptor> found;
  for (const auto& [id, connector] : registry.by_id) {
    auto descriptor = connector->detect();
    if (!descriptor) {
      log::warn(kApiLogTarget, "detect failed", {{"tool", id}, {"error", descriptor.error().message()}});
      continue;
    }
    if (*descriptor) found.push_back(std::move(**descriptor));
  }
  return found;
}

asio::awaitable<Response> api_list_tools(DaemonState state) {
  auto work = [state] { return list_tools(state); };
  auto outcome = co_await run_blocking(std::move(work));
  if (!outcome) co_return into_response(outcome.error());
  if (!*outcome) co_return into_response(outcome->error());
  co_return write_json_answer(**outcome);
}

// Runs on the calling thread, not the blocking pool, as detection never waits for the store mutex.
Response api_detect_tools(const DaemonState& state) { return write_json_answer(detect_tools(*state.connectors)); }

}  // namespace vorn::daemon::api
