/*
 * Gives API tests connectors whose answers are fixed at construction, so no real tool is touched.
 * detect() and status() hand out copies of those answers, and registry_of() moves the fakes into a
 * registry for a server to use. The one state that changes later is seen_receipt, which status()
 * sets for the test to read.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connectors/registry.hpp"
#include "core/error.hpp"

namespace vorn::daemon::api::testing {

// A connector whose detection and status answer as told; it wires nothing.
class FakeConnector final : public connectors::Connector {
 public:
  using Detected = core::Result<std::optional<connectors::ToolDescriptor>>;
  using Status = core::Result<connectors::ToolStatus>;

  FakeConnector(std::string id, Detected detected, Status status)
      : id_(std::move(id)), detected_(std::move(detected)), status_(std::move(status)) {}

  // Found on the machine, with the given status.
  static std::unique_ptr<FakeConnector> found(std::string id, Status status) {
    // Built before id is moved from in the next statement, as it reads id three times. For "zed"
    // this gives the name "Tool zed" and the path "/h/zed.json".
    connectors::ToolDescriptor d{id, "Tool " + id, std::nullopt, "/h/" + id + ".json", {}};
    return std::make_unique<FakeConnector>(std::move(id), Detected(std::move(d)), std::move(status));
  }

  std::string id() const override { return id_; }
  std::string_view display_name() const override { return id_; }
  std::vector<std::filesystem::path> config_paths() const override { return {}; }
  Detected detect() const override { return detected_; }
  core::Result<manifest::InstallReceipt> connect(const connectors::ConnectContext&,
                                                 manifest::ManifestStore&) const override {
    // An error rather than an empty receipt, so a test that reaches wiring by accident can't take
    // it for success.
    return core::fail(core::CoreError::other("not wired in tests"));
  }
  core::Status disconnect(const manifest::InstallReceipt&, manifest::ManifestStore&) const override {
    return core::fail(core::CoreError::other("not wired in tests"));
  }
  Status status(const manifest::InstallReceipt* receipt) const override {
    seen_receipt = receipt != nullptr;
    return status_;
  }

  // Empty until status() first runs, then tells whether its latest call got a receipt. It is
  // mutable because status() is const.
  mutable std::optional<bool> seen_receipt;

 private:
  std::string id_;
  Detected detected_;
  Status status_;
};

// A registry of the given connectors, in the given order.
inline std::shared_ptr<const connectors::Registry> registry_of(std::vector<std::unique_ptr<FakeConnector>> fakes) {
  connectors::Registry registry;
  for (auto& f : fakes) registry.list.push_back(std::move(f));
  // Derived from the list, so the list has to be complete first.
  registry.by_id = connectors::connector_map(registry.list);
  return std::make_shared<const connectors::Registry>(std::move(registry));
}

}  // namespace vorn::daemon::api::testing
