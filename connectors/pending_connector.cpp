/*
 * Fills the connector interface for a tool that cannot be wired: detection finds nothing and
 * connecting always fails with a message naming the tool, while disconnecting still passes a
 * receipt on to the store.
 */
#include "connectors/pending_connector.hpp"

#include "connectors/connect_steps.hpp"

namespace vorn::connectors {
namespace {

class PendingConnector final : public Connector {
 public:
  PendingConnector(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}

  std::string id() const override { return id_; }
  // The view points into `name_`, so it must not outlive this connector.
  std::string_view display_name() const override { return name_; }
  std::vector<std::filesystem::path> config_paths() const override { return {}; }
  core::Result<std::optional<ToolDescriptor>> detect() const override { return std::optional<ToolDescriptor>{}; }

  core::Result<InstallReceipt> connect(const ConnectContext&, ManifestStore&) const override {
    return core::fail(core::CoreError::other(name_ + " cannot be wired by this build of Vorn yet"));
  }

  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    // A receipt for this id can still be undone, since restoring needs only the id and the
    // recorded path.
    return store.restore(id_, receipt.config_path);
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    // With no settings file to inspect, a receipt cannot be confirmed, so its contents are
    // ignored.
    return ToolStatus::Disconnected;
  }

 private:
  std::string id_;
  std::string name_;
};

}  // namespace

std::unique_ptr<Connector> make_pending_connector(std::string id, std::string display_name) {
  return std::make_unique<PendingConnector>(std::move(id), std::move(display_name));
}

}  // namespace vorn::connectors
