/*
 * Implements the fake tools and helpers that the control API tests share. A connector reads its
 * script from public fields, works on one text file and uses the given store for snapshots and
 * restores, so connect, disconnect and status agree through the receipt. scripted_tools puts the
 * connectors in a registry that owns them and hands back plain pointers for the tests to arrange.
 * The log capture hooks a sink into the API's logger for as long as it lives.
 */
#include "tests/api/tool_scripted_connector.hpp"

#include <stdexcept>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "connectors/utilities.hpp"
#include "core/hex.hpp"
#include "core/log.hpp"
#include "daemon/api/log_target.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::daemon::api::testing {

namespace fs = std::filesystem;
using core::CoreError;

core::Result<std::optional<connectors::ToolDescriptor>> ScriptedConnector::detect() const {
  // A scripted failure wins over installed, so it shows even for a tool marked as not found.
  if (fail_at == FailAt::Detect) return core::fail(CoreError::io_invalid_input("cannot look for " + id_));
  if (!installed) return std::nullopt;
  return connectors::ToolDescriptor{id_, "Scripted " + id_, std::nullopt, file_, {}};
}

core::Result<manifest::InstallReceipt> ScriptedConnector::connect(const connectors::ConnectContext& ctx,
                                                                  manifest::ManifestStore& store) const {
  // Counted before any failure, so a refused connect still adds one and a count of zero means that
  // connect was never entered.
  ++connects;
  last_context = ctx;
  if (fail_at == FailAt::ConnectBeforeWrite) return core::fail(CoreError::other(id_ + " refuses"));
  auto manifest = store.load();
  if (!manifest) return core::fail(manifest.error());
  fs::path backup_dir;
  // With a receipt present the file already holds a route line. A second snapshot would record
  // that line as the original, and disconnect would then restore it.
  if (const auto it = manifest->tools.find(id_); it != manifest->tools.end()) {
    backup_dir = it->second.backup_dir;
  } else {
    auto snapshot = store.snapshot(id_, file_);
    if (!snapshot) return core::fail(snapshot.error());
    backup_dir = snapshot->parent_path();
  }
  const std::string base = connectors::proxy_base_url(ctx, *this);
  const std::string line = "route=" + base + "\n";
  auto written = holds_secret ? manifest::write_secret_config_atomic(file_, line)
                              : manifest::write_config_atomic(file_, line);
  if (!written) return core::fail(written.error());
  // Runs ahead of the scripted failures, when the new text is already on disk.
  if (after_write) after_write();
  if (fail_at == FailAt::ConnectAfterWrite) return core::fail(CoreError::other(id_ + " failed after writing"));
  if (fail_at == FailAt::ConnectThrows) throw std::runtime_error(id_ + " blew up");
  // Hashes the line with its newline, the same bytes that status reads back. The hash matches only
  // while the file is unchanged.
  return manifest::InstallReceipt{id_, core::sha256_hex(line), file_, backup_dir, base, core::utc_now()};
}

core::Status ScriptedConnector::disconnect(const manifest::InstallReceipt& receipt,
                                           manifest::ManifestStore& store) const {
  ++disconnects;
  // Comes before the checks, so the hook runs even when the disconnect then fails.
  if (on_disconnect) on_disconnect();
  if (receipt.tool != id_) return core::fail(CoreError::other("receipt of another tool"));
  if (fail_at == FailAt::Disconnect) return core::fail(CoreError::backup_missing(id_));
  return store.restore(id_, file_);
}

core::Result<connectors::ToolStatus> ScriptedConnector::status(const manifest::InstallReceipt* receipt) const {
  using connectors::ToolStatus;
  if (fail_at == FailAt::Status) return core::fail(CoreError::config_parse(file_, "expected a line"));
  // Without a receipt there is nothing to compare with, so the file is not read.
  if (receipt == nullptr) return installed ? ipc::ToolStatus::Unconfigured : ipc::ToolStatus::Orphaned;
  auto text = connectors::read_or_empty(file_);
  if (!text) return core::fail(text.error());
  // Empty text lands here too, since it lacks the prefix.
  if (!text->starts_with("route=")) return ipc::ToolStatus::Disconnected;
  return core::sha256_hex(*text) == receipt->managed_hash ? ipc::ToolStatus::Routed : ipc::ToolStatus::Drifted;
}

ScriptedConnector& ScriptedTools::operator[](const std::string& id) const {
  for (ScriptedConnector* tool : tools) {
    if (tool->id() == id) return *tool;
  }
  throw std::out_of_range("no scripted tool " + id);
}

ScriptedTools scripted_tools(const std::vector<std::string>& ids, const fs::path& folder) {
  ScriptedTools out;
  auto registry = std::make_shared<connectors::Registry>();
  for (const std::string& id : ids) {
    auto tool = std::make_unique<ScriptedConnector>(id, folder / (id + ".conf"));
    // Take the pointer before the move empties the unique_ptr. It stays valid for as long as the
    // registry lives.
    out.tools.push_back(tool.get());
    registry->list.push_back(std::move(tool));
  }
  // Built from the filled list, so it has to follow the loop.
  registry->by_id = connectors::connector_map(registry->list);
  out.registry = std::move(registry);
  return out;
}

std::vector<std::string> wired_ids(const DaemonState& state) {
  return state.manifest_store->with([](std::unique_ptr<manifest::ManifestStore>& store) {
    std::vector<std::string> ids;
    auto manifest = store->load();
    // Records a test failure without stopping, and the caller then gets an empty list.
    EXPECT_TRUE(manifest) << manifest.error().message();
    if (manifest) {
      for (const auto& entry : manifest->tools) ids.push_back(entry.first);
    }
    return ids;
  });
}

manifest::InstallReceipt receipt_for(const std::string& tool) {
  return manifest::InstallReceipt{tool, "hash", "/nowhere/" + tool + ".conf", "/nowhere/backups/" + tool,
                                  "http://127.0.0.1:7878/v1", core::UtcTime{}};
}

void set_up_openssl_before_the_pool() { core::sha256_hex(""); }

ApiLogCapture::ApiLogCapture()
    : stream_(std::make_shared<std::ostringstream>()),
      sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_)) {
  // Without this, spdlog::get could return null on the next use.
  log::debug(kApiLogTarget, "");  // makes sure the target's logger exists
  // Level, then message: a line reads "info tool wired via ..." with no time in it, so tests can
  // compare whole lines.
  sink_->set_pattern("%l %v");
  spdlog::get(kApiLogTarget)->sinks().push_back(sink_);
}

ApiLogCapture::~ApiLogCapture() {
  auto& sinks = spdlog::get(kApiLogTarget)->sinks();
  // Removes only this capture's sink. The logger outlives the test and would otherwise go on
  // writing to it.
  std::erase(sinks, sink_);
}

std::string ApiLogCapture::text() const {
  sink_->flush();
  return stream_->str();
}

}  // namespace vorn::daemon::api::testing
