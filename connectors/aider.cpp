/*
 * Points Aider at the daemon by keeping one managed block in `.aider.conf.yml` in the home folder.
 * connect() backs the file up, builds a block with the base URL and a placeholder key, merges it
 * into the current text and writes the result; its receipt carries a fingerprint of the base.
 * status() reads the base back out of the block and compares fingerprints, and disconnect() has
 * the manifest store restore the file. The backup has to be taken before the write, because
 * disconnect() restores from it.
 */
#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/formats/managed_block.hpp"
#include "connectors/formats/yaml_scalar.hpp"
#include "connectors/managed_block_value.hpp"
#include "connectors/utilities.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {
namespace aider_connector {
namespace {

namespace fs = std::filesystem;
using formats::kManagedBlockEnd;
using formats::kManagedBlockStart;

constexpr std::string_view kId = "aider";
// Aider calls the daemon, which sends the real key itself.
constexpr std::string_view kBaseKey = "openai-api-base:";

fs::path aider_yaml_path(const fs::path& home) { return home / ".aider.conf.yml"; }

// Only the base varies; the key stands as a fixed `<redacted>`. connect() and status() both build
// their text here, so changing a single character would make existing receipts stop matching
// unchanged files.
std::string aider_fingerprint_text(std::string_view base) {
  return std::string(kBaseKey) + " " + std::string(base) + "\nopenai-api-key: <redacted>";
}

// Puts each part on its own line, in the order start marker, `first`, `second`, end marker, with
// no newline after the end marker.
std::string block_of(std::string_view first, std::string_view second) {
  std::string block(kManagedBlockStart);
  ((((block += '\n') += first) += '\n') += second) += '\n';
  return block += kManagedBlockEnd;
}

// Both values are quoted for YAML before they are joined, and a value that cannot be quoted fails
// the connect while the file is still untouched.
core::Result<std::string> aider_yaml_block(std::string_view base) {
  auto quoted_base = formats::quote_yaml_value(base);
  if (!quoted_base) return core::fail(quoted_base.error());
  auto quoted_key = formats::quote_yaml_value(kPlaceholderKey);
  if (!quoted_key) return core::fail(quoted_key.error());
  return block_of(std::string(kBaseKey) + " " + *quoted_base, "openai-api-key: " + *quoted_key);
}

// Returns the merged text without writing it, so an error in reading or merging leaves the user's
// file as it was.
core::Result<std::string> with_block(const fs::path& path, std::string_view block) {
  auto text = read_or_empty(path);
  if (!text) return core::fail(text.error());
  return formats::upsert_managed_block(*text, block);
}

class AiderConnector final : public Connector {
 public:
  std::string id() const override { return std::string(kId); }
  std::string_view display_name() const override { return "Aider"; }

  // Aider's own file only: Aider reads its base and key from it, so nothing
  // is exported in a shell start-up file, where every other program using
  // an OpenAI library would read it too.
  std::vector<fs::path> config_paths() const override {
    auto home = home_folder();
    if (!home) return {};
    return {aider_yaml_path(*home)};
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto home = home_folder();
    // Without a home folder Aider counts as not found, whereas connect() and disconnect() report
    // an error.
    if (!home) return std::optional<ToolDescriptor>{};
    const fs::path yaml = aider_yaml_path(*home);
    // Either sign is enough: the config file, or the program found by which().
    if (!path_exists(yaml) && !which("aider")) return std::optional<ToolDescriptor>{};
    return std::optional<ToolDescriptor>(ToolDescriptor{id(), "Aider", std::nullopt, yaml, {}});
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    auto home = home_folder();
    if (!home) return core::fail(core::CoreError::other("cannot resolve aider yaml path"));
    const fs::path yaml = aider_yaml_path(*home);
    const fs::path files[] = {yaml};
    auto backup_dir = prepare_backups(kId, files, store);
    if (!backup_dir) return core::fail(backup_dir.error());

    const std::string base = proxy_base_url(ctx, *this);
    auto yaml_block = aider_yaml_block(base);
    if (!yaml_block) return core::fail(yaml_block.error());
    auto yaml_text = with_block(yaml, *yaml_block);
    if (!yaml_text) return core::fail(yaml_text.error());
    if (auto written = manifest::write_config_atomic(yaml, *yaml_text); !written) return core::fail(written.error());
    // The fingerprint takes the plain base, not the quoted form that went into the block.
    return make_receipt(kId, aider_fingerprint_text(base), yaml, *backup_dir, base);
  }

  // Only Aider's file is put back: a start-up file an earlier version
  // changed loses its block at start instead (see earlier_shell_blocks), so
  // the user's later edits there are never undone.
  core::Status disconnect(const InstallReceipt&, ManifestStore& store) const override {
    auto home = home_folder();
    if (!home) return core::fail(core::CoreError::other("cannot resolve aider yaml path"));
    return store.restore(kId, aider_yaml_path(*home));
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    // With no receipt there is nothing to compare, so the answer comes from detection alone.
    if (receipt == nullptr) return status_from_detect(*this);
    auto home = home_folder();
    if (!home) return ToolStatus::Disconnected;
    const fs::path yaml = aider_yaml_path(*home);
    if (!path_exists(yaml)) return ToolStatus::Disconnected;
    auto text = read_or_empty(yaml);
    if (!text) return core::fail(text.error());
    // A file without our base line in the block reads as disconnected; only a failed read is an
    // error.
    const auto base = managed_block_value(*text, kBaseKey);
    if (!base) return ToolStatus::Disconnected;
    // Rebuilt from the base in the file, so an edited base gives a text other than the one the
    // receipt was made from.
    return compare_fingerprint(aider_fingerprint_text(*base), *receipt);
  }
};

}  // namespace
}  // namespace aider_connector

std::unique_ptr<Connector> make_aider_connector() { return std::make_unique<aider_connector::AiderConnector>(); }

}  // namespace vorn::connectors
