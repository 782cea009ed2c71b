#include "daemon/api/batch_connect.hpp"

#include <optional>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "connectors/preflight.hpp"
#include "core/log.hpp"
#include "daemon/api/log_target.hpp"
#include "daemon/api/run_blocking.hpp"
#include "daemon/api/tool_connect.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using connectors::Connector;
using manifest::InstallReceipt;
using manifest::ManifestStore;
using StoreHandle = Guarded<std::unique_ptr<ManifestStore>>;

// A tool this batch wired. A tool that had a receipt before the batch also
// keeps what its files held then (bytes and mode) and that receipt, so a
// rollback leaves it exactly as it was instead of unwiring it.
struct Installed {
  ipc::InstallReceipt receipt;
  std::optional<InstallReceipt> earlier;
  connectors::FileTransaction files;  // committed unless `earlier`
};

std::optional<InstallReceipt> receipt_before(const std::string& id, ManifestStore& store) {
  // Unreadable, the manifest fails the connect itself with its own reason.
  auto manifest = store.load();
  if (!manifest) return std::nullopt;
  auto it = manifest->tools.find(id);
  if (it == manifest->tools.end()) return std::nullopt;
  return it->second;
}

// One tool of the batch: connect, then file its receipt. The tool joins
// `installed` as soon as its files are rewritten, so the rollback undoes it
// even when filing failed.
std::optional<ipc::ResetFailure> install_one(const Connector& connector, const std::string& id,
                                             const connectors::ConnectContext& ctx, StoreHandle& store_handle,
                                             std::vector<Installed>& installed) {
  return store_handle.with([&](std::unique_ptr<ManifestStore>& store) -> std::optional<ipc::ResetFailure> {
    std::optional<InstallReceipt> earlier = receipt_before(id, *store);
    connectors::FileTransaction files;
    for (const auto& path : connector.config_paths()) {
      if (auto remembered = files.remember(path); !remembered) {
        return ipc::ResetFailure{id, remembered.error().message()};
      }
    }
    auto receipt = connector.connect(ctx, *store);
    if (!receipt) {
      undo_connect(files, id, *store);
      return ipc::ResetFailure{id, receipt.error().message()};
    }
    auto manifest = store->load();
    if (manifest) receipt->changed_files = wiring_changed_files(files, *manifest, id);
    if (!earlier) files.commit();
    installed.push_back({*receipt, std::move(earlier), std::move(files)});
    if (!manifest) return ipc::ResetFailure{id, "manifest read after install: " + manifest.error().message()};
    manifest->tools.insert_or_assign(id, std::move(*receipt));
    if (auto saved = store->save(*manifest); !saved) {
      return ipc::ResetFailure{id, "manifest write after install: " + saved.error().message()};
    }
    return std::nullopt;
  });
}

// Takes the tool's receipt out of the manifest, or puts back the one it had
// before the batch.
std::optional<std::string> file_receipt(const std::string& id, const std::optional<InstallReceipt>& earlier,
                                        StoreHandle& store_handle) {
  return store_handle.with([&](std::unique_ptr<ManifestStore>& store) -> std::optional<std::string> {
    auto manifest = store->load();
    if (!manifest) return "manifest read during rollback: " + manifest.error().message();
    if (earlier) {
      manifest->tools.insert_or_assign(id, *earlier);
    } else {
      manifest->tools.erase(id);
    }
    if (auto saved = store->save(*manifest); !saved) {
      return "manifest write during rollback: " + saved.error().message();
    }
    return std::nullopt;
  });
}

// Undoes one tool and, only when that worked, files its receipt as it was
// before the batch: a tool whose files still point at the daemon keeps the
// receipt that lets a later disconnect or reset undo it. A tool wired before
// the batch gets its files back as they were; any other is unwired. Gives
// the reason of a failure.
std::optional<std::string> roll_back_one(const Connector& connector, const std::string& id, Installed& tool,
                                         StoreHandle& store_handle) {
  auto undone = store_handle.with([&](std::unique_ptr<ManifestStore>& store) {
    return tool.earlier ? tool.files.rollback() : connector.disconnect(tool.receipt, *store);
  });
  if (!undone) {
    const std::string error = undone.error().message();
    log::warn(kApiLogTarget, "batch rollback: uninstall failed", {{"tool", id}, {"error", error}});
    return "uninstall: " + error;
  }
  auto filed = file_receipt(id, tool.earlier, store_handle);
  if (filed) log::warn(kApiLogTarget, "batch rollback: manifest strip failed", {{"tool", id}, {"reason", *filed}});
  return filed;
}

void clear_marker(const fs::path& folder, std::string_view warning) {
  if (auto cleared = connectors::clear_batch_marker(folder); !cleared) {
    log::warn(kApiLogTarget, warning, {{"error", cleared.error().message()}});
  }
}

}  // namespace

std::expected<std::vector<std::string>, IpcError> validate_batch(const connectors::Registry& registry,
                                                                  std::vector<std::string> tool_ids) {
  if (tool_ids.empty()) return std::unexpected(IpcError::bad_request("tool_ids must contain at least one tool"));
  if (tool_ids.size() > kBatchLimit) {
    return std::unexpected(
        IpcError::bad_request(fmt::format("tool_ids exceeds {} (got {})", kBatchLimit, tool_ids.size())));
  }
  std::set<std::string_view> seen;
  for (const std::string& id : tool_ids) {
    if (registry.find(id) == nullptr) return std::unexpected(no_such_tool(id));
    if (!seen.insert(id).second) return std::unexpected(IpcError::bad_request("duplicate tool_id in batch: " + id));
  }
  return tool_ids;
}

std::expected<ipc::ConnectBatchResult, IpcError> connect_batch_blocking(const DaemonState& state,
                                                                        const std::vector<std::string>& tool_ids) {
  std::vector<const Connector*> batch;
  batch.reserve(tool_ids.size());
  for (const std::string& id : tool_ids) batch.push_back(state.connectors->find(id));

  auto folder = connectors::preflight_snapshot(batch);
  if (!folder) return std::unexpected(core_error_to_ipc_error(folder.error()));
  const std::string preflight = core::display_path(*folder);
  if (auto marked = connectors::write_batch_marker(*folder, tool_ids); !marked) {
    log::warn(kApiLogTarget, "could not write batch-in-progress marker (continuing)",
              {{"error", marked.error().message()}});
  }
  const connectors::ConnectContext ctx = connect_context(state);

  ipc::ConnectBatchResult result;
  result.preflight_path = *folder;
  std::vector<Installed> installed;
  installed.reserve(tool_ids.size());
  std::optional<ipc::ResetFailure> failure;
  for (std::size_t k = 0; k < batch.size() && !failure; ++k) {
    failure = install_one(*batch[k], tool_ids[k], ctx, *state.manifest_store, installed);
  }

  if (!failure) {
    log::info(kApiLogTarget, "batch install succeeded", {{"count", installed.size()}, {"preflight", preflight}});
    clear_marker(*folder, "could not clear batch-in-progress marker after success");
    for (Installed& tool : installed) {
      tool.files.commit();
      result.installed.push_back(std::move(tool.receipt));
    }
    return result;
  }

  // installed[k] belongs to tool_ids[k]: the loop stops at the first failure.
  for (std::size_t k = installed.size(); k-- > 0;) {
    const std::string& id = tool_ids[k];
    if (auto problem = roll_back_one(*batch[k], id, installed[k], *state.manifest_store)) {
      result.rollback_failures.push_back({id, std::move(*problem)});
    } else {
      result.rolled_back.push_back(id);
    }
  }
  log::info(kApiLogTarget, "batch install failed — rolled back",
            {{"tool", failure->tool},
             {"rolled_back", result.rolled_back.size()},
             {"rollback_failures", result.rollback_failures.size()},
             {"preflight", preflight}});
  clear_marker(*folder, "could not clear batch-in-progress marker after rollback");
  result.failed = std::move(failure);
  return result;
}

asio::awaitable<Response> api_connect_batch(DaemonState state,
                                            std::expected<ipc::ConnectBatchRequest, BodyRefusal> body) {
  if (!body) co_return into_response(body_refusal_error(body.error()));
  auto tool_ids = validate_batch(*state.connectors, std::move(body->tool_ids));
  if (!tool_ids) co_return into_response(tool_ids.error());
  auto work = [state, ids = std::move(*tool_ids)] { return connect_batch_blocking(state, ids); };
  auto outcome = co_await run_blocking(std::move(work));
  if (!outcome) co_return into_response(outcome.error());
  if (!*outcome) co_return into_response(outcome->error());
  co_return write_json_answer(**outcome);
}

}  // namespace vorn::daemon::api
