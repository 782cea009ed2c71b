#include "daemon/api/tool_disconnect.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "daemon/api/log_target.hpp"
#include "daemon/api/run_blocking.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::daemon::api {

std::expected<bool, IpcError> disconnect_tool_blocking(const std::string& id, const connectors::Registry& registry,
                                                       StoreHandle& store) {
  return store.with([&](std::unique_ptr<manifest::ManifestStore>& manifest_store) -> std::expected<bool, IpcError> {
    auto manifest = manifest_store->load();
    if (!manifest) return std::unexpected(core_error_to_ipc_error(manifest.error()));
    bool restored = false;
    if (const auto it = manifest->tools.find(id); it != manifest->tools.end()) {
      const ipc::InstallReceipt receipt = it->second;
      if (auto undone = registry.find(id)->disconnect(receipt, *manifest_store); !undone) {
        return std::unexpected(core_error_to_ipc_error(undone.error()));
      }
      restored = true;
      manifest->tools.erase(it);
    }
    if (auto saved = manifest_store->save(*manifest); !saved) {
      return std::unexpected(core_error_to_ipc_error(saved.error()));
    }
    return restored;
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
  const bool restored = **outcome;
  log::info(kApiLogTarget, fmt::format("tool unwired via /api/tools/{}/disconnect", id),
            {{"tool", id}, {"restored", restored}});
  co_return write_json_answer(ipc::DisconnectResult{id, restored});
}

}  // namespace vorn::daemon::api
