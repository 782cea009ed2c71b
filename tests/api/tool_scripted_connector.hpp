#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "connectors/connector.hpp"
#include "connectors/registry.hpp"
#include "daemon/state/daemon_state.hpp"

namespace vorn::daemon::api::testing {

// Where a scripted connector fails.
enum class FailAt {
  Nothing,
  ConnectBeforeWrite,  // refuses before touching the file
  ConnectAfterWrite,   // writes the file, then fails
  ConnectThrows,       // writes the file, then throws
  Detect,
  Status,
  Disconnect,          // its snapshot is "missing"
};

// A tool with one text file. Connect snapshots the file on the first
// connect (as real connectors do), writes "route=<proxy base>\n" and returns
// a receipt hashing that line; disconnect restores the snapshot; status
// compares the line with the receipt. Scripts are set before the calls.
class ScriptedConnector final : public connectors::Connector {
 public:
  ScriptedConnector(std::string id, std::filesystem::path file) : id_(std::move(id)), file_(std::move(file)) {}

  std::string id() const override { return id_; }
  std::string_view display_name() const override { return "Scripted"; }
  std::vector<std::filesystem::path> config_paths() const override { return {file_}; }
  core::Result<std::optional<connectors::ToolDescriptor>> detect() const override;
  core::Result<manifest::InstallReceipt> connect(const connectors::ConnectContext& ctx,
                                                 manifest::ManifestStore& store) const override;
  core::Status disconnect(const manifest::InstallReceipt& receipt, manifest::ManifestStore& store) const override;
  core::Result<connectors::ToolStatus> status(const manifest::InstallReceipt* receipt) const override;

  const std::filesystem::path& file() const { return file_; }

  FailAt fail_at = FailAt::Nothing;
  bool installed = true;
  // Connect leaves the file 0600, as a file holding a real key is left.
  bool holds_secret = false;
  // Run inside connect after the file was written, and inside disconnect
  // before anything else; both under the store mutex.
  std::function<void()> after_write;
  std::function<void()> on_disconnect;

  mutable std::atomic<int> connects{0};
  mutable std::atomic<int> disconnects{0};
  mutable std::optional<connectors::ConnectContext> last_context;

 private:
  std::string id_;
  std::filesystem::path file_;
};

// A state whose registry holds only scripted connectors (files in HOME,
// named "<id>.conf") over the given store.
struct ScriptedTools {
  std::vector<ScriptedConnector*> tools;
  std::shared_ptr<const connectors::Registry> registry;

  ScriptedConnector& operator[](const std::string& id) const;
};
ScriptedTools scripted_tools(const std::vector<std::string>& ids, const std::filesystem::path& folder);

// The receipts in the state's manifest, read under the store mutex.
std::vector<std::string> wired_ids(const DaemonState& state);

// A receipt as a connector would write it, for manifests set up by hand.
manifest::InstallReceipt receipt_for(const std::string& tool);

// Sets OpenSSL up on the calling thread. Call it before the blocking pool
// exists in tests whose first hash is taken on the pool: OpenSSL set up by a
// pool thread is torn down before that thread at exit, and the thread's state
// then shows as a leak.
void set_up_openssl_before_the_pool();

// Collects what the control API logs while it lives.
class ApiLogCapture {
 public:
  ApiLogCapture();
  ~ApiLogCapture();
  std::string text() const;
  bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }

 private:
  std::shared_ptr<std::ostringstream> stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace vorn::daemon::api::testing
