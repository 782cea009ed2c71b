/*
 * Undoes the wiring of one tool and forgets its receipt. The handler rejects unknown ids, then
 * runs disconnect_tool_blocking on the blocking pool, where load, undo and save happen under a
 * single hold of the store mutex. Unlike in a connect, the file transaction here only observes
 * which files change.
 */
#include "daemon/api/tool_disconnect.hpp"

#include <fmt/format.h>

#include "connectors/file_transaction.hpp"
#include "core/log.hpp"
#include "daemon/api/log_target.hpp"
#include "daemon/api/run_blocking.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::daemon::api {

std::expected<ipc::DisconnectResult, IpcError> disconnect_tool_blocking(const std::string& id,
                                                                       const connectors::Registry& registry,
                                                                       StoreHandle& store) {
  return store.with([&](std::unique_ptr<manifest::ManifestStore>& manifest_store)
                        -> std::expected<ipc::DisconnectResult, IpcError> {
    auto manifest = manifest_store->load();
    if (!manifest) return std::unexpected(core_error_to_ipc_error(manifest.error()));
    // Without a receipt this goes out as it stands, with false and no files, so disconnecting a
    // tool that is not wired succeeds.
    ipc::DisconnectResult result{id, false, {}};
    if (const auto it = manifest->tools.find(id); it != manifest->tools.end()) {
      const ipc::InstallReceipt receipt = it->second;
      // Dereferenced without a test, so the id must be registered; api_disconnect_tool makes sure
      // of that before starting the work.
      const connectors::Connector& connector = *registry.find(id);
      // Watched only to tell which files the disconnect put back; never
      // rolled back, whatever the disconnect did.
      connectors::FileTransaction files;
      // Remembering must come before the disconnect to have something to compare with. Its result
      // is ignored because the list of files is only a report and must not stop the disconnect.
      for (const auto& path : connector.config_paths()) (void)files.remember(path);
      auto undone = connector.disconnect(receipt, *manifest_store);
      result.restored_files = files.changed();
      // Comes before the error test: on the early return below, an uncommitted transaction would
      // put the wired files back as it goes out of scope.
      files.commit();
      if (!undone) return std::unexpected(core_error_to_ipc_error(undone.error()));
      result.restored_from_backup = true;
      manifest->tools.erase(it);
    }
    // Also reached when there was no receipt, in which case the manifest is saved with its
    // contents unchanged.
    if (auto saved = manifest_store->save(*manifest); !saved) {
      return std::unexpected(core_error_to_ipc_error(saved.error()));
    }
    return result;
  });
}

asio::awaitable<Response> api_disconnect_tool(DaemonState state, std::string id) {
  if (state.connectors->find(id) == nullptr) co_return into_response(no_such_tool(id));
  auto work = [id, registry = state.connectors, store = state.manifest_store] {
    return disconnect_tool_blocking(id, *registry, *store);
  };
  auto outcome = co_await run_blocking(std::move(work));
  if (!outcome) co_return into_response(outcome.error());
  if (!*outcome) co_return into_response(outcome->error());
  // A logged restored value of false marks a call that found no receipt to undo.
  log::info(kApiLogTarget, fmt::format("tool unwired via /api/tools/{}/disconnect", id),
            {{"tool", id}, {"restored", (*outcome)->restored_from_backup}});
  co_return write_json_answer(**outcome);
}

}  // namespace vorn::daemon::api
