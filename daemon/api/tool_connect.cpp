/*
 * Wires one tool to the proxy as a step that either completes or is undone. The handler moves
 * connect_one_tool to the blocking pool; that copies the proxy values, takes the store mutex and
 * runs connect_and_file. There the tool's files are remembered, the connector rewrites them, and
 * the receipt is saved in the manifest before the file transaction is committed. Failures after
 * the connector has started go through undo_connect.
 */
#include "daemon/api/tool_connect.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "connectors/file_transaction.hpp"
#include "connectors/provisional_receipt.hpp"
#include "core/log.hpp"
#include "daemon/api/log_target.hpp"
#include "daemon/api/run_blocking.hpp"
#include "ipc/tool_records.hpp"

namespace vorn::daemon::api {
namespace {

using ConnectOutcome = std::expected<manifest::InstallReceipt, IpcError>;

}  // namespace

void undo_connect(connectors::FileTransaction& files, const std::string& id, manifest::ManifestStore& store) {
  // Files first: the provisional receipt goes only once nothing needs it.
  if (auto undone = files.rollback(); !undone) {
    log::error(kApiLogTarget, "could not put a tool file back", {{"tool", id}, {"error", undone.error().message()}});
    return;
  }
  if (auto dropped = connectors::drop_provisional_receipt(id, store); !dropped) {
    log::warn(kApiLogTarget, "could not remove a provisional receipt", {{"tool", id}, {"error", dropped.error().message()}});
  }
}

namespace {

ConnectOutcome connect_and_file(const connectors::Connector& connector, const std::string& id,
                                const connectors::ConnectContext& ctx, manifest::ManifestStore& store) {
  // Uncommitted, the transaction puts every remembered file back when it
  // goes out of scope, also when the connector throws.
  connectors::FileTransaction files;
  // Must come before the connector runs, as a rollback returns to what is remembered here. A
  // failure in this loop needs no undo_connect, since no file has been touched and no receipt
  // written.
  for (const auto& path : connector.config_paths()) {
    if (auto remembered = files.remember(path); !remembered) {
      return std::unexpected(core_error_to_ipc_error(remembered.error()));
    }
  }
  auto receipt = connector.connect(ctx, store);
  if (!receipt) {
    // The transaction's destructor would restore the files but knows nothing of the manifest, so
    // the explicit undo is needed to take out a provisional receipt too.
    undo_connect(files, id, store);
    return std::unexpected(core_error_to_ipc_error(receipt.error()));
  }
  // Loaded only now because the connector was given the store and may have written to it; a copy
  // loaded earlier would overwrite that on save.
  auto manifest = store.load();
  if (!manifest) {
    undo_connect(files, id, store);
    return std::unexpected(core_error_to_ipc_error(manifest.error()));
  }
  // Must precede the insert below, which replaces the earlier receipt whose file list is read
  // here.
  receipt->changed_files = wiring_changed_files(files, *manifest, id);
  manifest->tools.insert_or_assign(id, *receipt);
  if (auto saved = store.save(*manifest); !saved) {
    undo_connect(files, id, store);
    return std::unexpected(core_error_to_ipc_error(saved.error()));
  }
  // Only after the save, so that files stay rewritten only once the receipt leading back to them
  // is stored.
  files.commit();
  return std::move(*receipt);
}

}  // namespace

std::vector<std::filesystem::path> wiring_changed_files(const connectors::FileTransaction& files,
                                                        const manifest::Manifest& manifest, const std::string& id) {
  std::vector<std::filesystem::path> changed;
  if (auto it = manifest.tools.find(id); it != manifest.tools.end()) changed = it->second.changed_files;
  // Files already listed are not repeated: an earlier receipt with a and b, and a connect that
  // changed b and c, give a, b, c. Without the earlier ones, a second connect that changes nothing
  // would lose track of the files the first one changed.
  for (auto& file : files.changed()) {
    if (std::find(changed.begin(), changed.end(), file) == changed.end()) changed.push_back(std::move(file));
  }
  return changed;
}

connectors::ConnectContext connect_context(const DaemonState& state) {
  return state.proxy_config->read([](const ProxyConfig& config) {
    return connectors::ConnectContext{config.upstream_base, config.api_key, config.port};
  });
}

ConnectOutcome connect_one_tool(const DaemonState& state, const std::string& id) {
  const connectors::Connector* connector = state.connectors->find(id);
  if (connector == nullptr) return std::unexpected(no_such_tool(id));
  const connectors::ConnectContext ctx = connect_context(state);
  return state.manifest_store->with([&](std::unique_ptr<manifest::ManifestStore>& store) {
    return connect_and_file(*connector, id, ctx, *store);
  });
}

asio::awaitable<Response> api_connect_tool(DaemonState state, std::string id) {
  // Answers an unknown id without using the blocking pool. connect_one_tool tests again because it
  // can also be called on its own.
  if (state.connectors->find(id) == nullptr) co_return into_response(no_such_tool(id));
  // The id is copied, not moved, because the log line after the await still needs it.
  auto work = [state, id] { return connect_one_tool(state, id); };
  auto outcome = co_await run_blocking(std::move(work));
  if (!outcome) co_return into_response(outcome.error());
  if (!*outcome) co_return into_response(outcome->error());
  log::info(kApiLogTarget, fmt::format("tool wired via /api/tools/{}/connect", id), {{"tool", id}});
  co_return write_json_answer(**outcome);
}

}  // namespace vorn::daemon::api
