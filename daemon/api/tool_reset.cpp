/*
 * Disconnects the tools that have a receipt in the manifest and answers with what was undone and
 * what failed. The route handler passes the work to `run_blocking`. There the load, the
 * disconnects, the second load and the save all run inside one `with` call on the manifest store.
 */
#include "daemon/api/tool_reset.hpp"

#include "daemon/api/run_blocking.hpp"

namespace vorn::daemon::api {
namespace {

using ResetOutcome = std::expected<ipc::ResetSummary, IpcError>;

constexpr char kNoConnector[] = "no connector registered for this manifest entry";

// A tool that fails becomes an entry in `failed` and the loop goes on, so one failure does not
// keep the others wired.
ipc::ResetSummary unwire_each(const manifest::Manifest& manifest, const connectors::Registry& registry,
                              manifest::ManifestStore& store) {
  ipc::ResetSummary summary;
  for (const auto& [id, receipt] : manifest.tools) {
    const connectors::Connector* connector = registry.find(id);
    if (connector == nullptr) {
      summary.failed.push_back({id, kNoConnector});
      continue;
    }
    if (auto undone = connector->disconnect(receipt, store); !undone) {
      summary.failed.push_back({id, undone.error().message()});
      continue;
    }
    summary.disconnected.push_back({id, true});
  }
  return summary;
}

ResetOutcome reset_under_lock(const connectors::Registry& registry, manifest::ManifestStore& store) {
  auto before = store.load();
  if (!before) return std::unexpected(core_error_to_ipc_error(before.error()));
  ipc::ResetSummary summary = unwire_each(*before, registry, store);
  // Save what is on disk after the connectors ran, not the first copy.
  auto after = store.load();
  // An error here or at the save replaces the summary, though the connectors have already run.
  if (!after) return std::unexpected(core_error_to_ipc_error(after.error()));
  for (const ipc::DisconnectResult& done : summary.disconnected) after->tools.erase(done.tool);
  if (auto saved = store.save(*after); !saved) return std::unexpected(core_error_to_ipc_error(saved.error()));
  return summary;
}

}  // namespace

ResetOutcome disconnect_by_receipt(const DaemonState& state) {
  return state.manifest_store->with([&](std::unique_ptr<manifest::ManifestStore>& store) {
    return reset_under_lock(*state.connectors, *store);
  });
}

asio::awaitable<Response> api_reset_tools(DaemonState state) {
  // The job holds its own copy of the state.
  auto work = [state] { return disconnect_by_receipt(state); };
  auto outcome = co_await run_blocking(std::move(work));
  if (!outcome) co_return into_response(outcome.error());
  // The outer result tells whether the job ran, the inner one whether the reset worked.
  if (!*outcome) co_return into_response(outcome->error());
  co_return write_json_answer(**outcome);
}

}  // namespace vorn::daemon::api
