/*
 * Points Hermes at the proxy by keeping one marked block in its config.yaml that holds the model's
 * provider, base_url and api_key. Connecting backs the file up, builds the block, merges it into
 * the current text and writes the result atomically. Status takes base_url back out of the block,
 * rebuilds the fingerprint and compares it with the receipt. Disconnecting restores the backup
 * rather than cutting the block out.
 */
#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/formats/managed_block.hpp"
#include "connectors/formats/yaml_scalar.hpp"
#include "connectors/managed_block_value.hpp"
#include "connectors/utilities.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {
namespace hermes_connector {
namespace {

constexpr std::string_view kId = "hermes";
// Hermes calls the daemon, which sends the real key itself.

std::optional<std::filesystem::path> hermes_config_path() {
  // HERMES_HOME is itself the folder that holds config.yaml, so no ".hermes" is appended to it,
  // unlike with the home folder.
  if (auto custom = env_path("HERMES_HOME")) return *custom / "config.yaml";
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".hermes" / "config.yaml";
}

// Covers the base URL only, so connect and status must both pass it bare, without the YAML quotes.
std::string hermes_fingerprint_text(std::string_view base) { return "model.base_url=" + std::string(base); }

// Yields the start marker, a "model:" line, three members indented by two spaces and the end
// marker. The indentation is what nests them under model in YAML. A value that cannot be quoted
// fails the whole block, so no partial block is returned.
core::Result<std::string> hermes_block(std::string_view base) {
  std::string block(formats::kManagedBlockStart);
  block += "\nmodel:";
  for (const auto& [key, value] : {std::pair<std::string_view, std::string_view>{"provider", "custom"},
                                   {"base_url", base},
                                   {"api_key", kPlaceholderKey}}) {
    auto quoted = formats::quote_yaml_double(value);
    if (!quoted) return core::fail(quoted.error());
    (((block += "\n  ") += key) += ": ") += *quoted;
  }
  (block += '\n') += formats::kManagedBlockEnd;
  return block;
}

// Undoes the quoting that hermes_block put around the value, and leaves an unquoted value as it
// is. The view points into the caller's text, which must outlive it.
std::string_view strip_double_quotes(std::string_view value) {
  while (value.starts_with('"')) value.remove_prefix(1);
  while (value.ends_with('"')) value.remove_suffix(1);
  return value;
}

class HermesConnector final : public Connector {
 public:
  std::string id() const override { return std::string(kId); }
  std::string_view display_name() const override { return "Hermes"; }

  std::vector<std::filesystem::path> config_paths() const override {
    auto path = hermes_config_path();
    if (!path) return {};
    return {*path};
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto path = hermes_config_path();
    // A config file or a hermes executable is enough, so the returned path may name a file that
    // does not exist yet.
    if (!path || (!path_exists(*path) && !which("hermes"))) return std::optional<ToolDescriptor>{};
    return std::optional<ToolDescriptor>(ToolDescriptor{id(), "Hermes", std::nullopt, *path, {}});
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    auto path = hermes_config_path();
    if (!path) return core::fail(core::CoreError::other("cannot resolve hermes config path"));
    const std::filesystem::path files[] = {*path};
    // The snapshot has to be taken before the write below, because disconnect has no other source
    // for the earlier text.
    auto backup_dir = prepare_backups(kId, files, store);
    if (!backup_dir) return core::fail(backup_dir.error());

    const std::string base = proxy_base_url(ctx, *this);
    auto block = hermes_block(base);
    if (!block) return core::fail(block.error());
    auto text = read_or_empty(*path);
    if (!text) return core::fail(text.error());
    // Everything that can fail in building or reading has been done by now, so an earlier error
    // leaves the config file unchanged.
    if (auto written = manifest::write_config_atomic(*path, formats::upsert_managed_block(*text, *block)); !written) {
      return core::fail(written.error());
    }
    return make_receipt(kId, hermes_fingerprint_text(base), *path, *backup_dir, base);
  }

  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    return store.restore(kId, receipt.config_path);
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    // Uses the path in the receipt, not the current one, so a changed HERMES_HOME does not move
    // the check to another file.
    if (!path_exists(receipt->config_path)) return ToolStatus::Disconnected;
    auto text = read_or_empty(receipt->config_path);
    if (!text) return core::fail(text.error());
    // The lookup is limited to the managed block, so a base_url the user keeps elsewhere in the
    // file does not count.
    const auto base = managed_block_value(*text, "base_url:");
    if (!base) return ToolStatus::Disconnected;
    return compare_fingerprint(hermes_fingerprint_text(strip_double_quotes(*base)), *receipt);
  }
};

}  // namespace
}  // namespace hermes_connector

std::unique_ptr<Connector> make_hermes_connector() { return std::make_unique<hermes_connector::HermesConnector>(); }

}  // namespace vorn::connectors
