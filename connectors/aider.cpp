#include <array>

#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/file_transaction.hpp"
#include "connectors/formats/managed_block.hpp"
#include "connectors/formats/shell_quote.hpp"
#include "connectors/formats/yaml_scalar.hpp"
#include "connectors/managed_block_value.hpp"
#include "connectors/utilities.hpp"
#include "core/platform/env.hpp"
#include "core/utf8.hpp"
#include "manifest/snapshots.hpp"

namespace vorn::connectors {
namespace aider_connector {
namespace {

namespace fs = std::filesystem;
using formats::kManagedBlockEnd;
using formats::kManagedBlockStart;

constexpr std::string_view kId = "aider";
// Aider calls the daemon, which sends the real key itself.
constexpr std::string_view kBaseKey = "openai-api-base:";

enum class ShellKind { Zsh, Bash, Fish, Other };

struct ShellStartUp {
  ShellKind kind;
  std::string_view shell_suffix;  // how SHELL ends
  std::string_view file;          // relative to the profile folder
};

constexpr std::array<ShellStartUp, 4> kStartUpFiles = {{
    {ShellKind::Zsh, "/zsh", ".zshrc"},
    {ShellKind::Bash, "/bash", ".bashrc"},
    {ShellKind::Fish, "/fish", ".config/fish/config.fish"},
    {ShellKind::Other, "", ".profile"},
}};

ShellKind shell_rc_kind() {
  const auto shell = core::platform::env_var("SHELL");
  if (!shell || !core::is_valid_utf8(*shell)) return ShellKind::Other;
  for (const auto& s : kStartUpFiles) {
    if (s.kind != ShellKind::Other && shell->ends_with(s.shell_suffix)) return s.kind;
  }
  return ShellKind::Other;
}

fs::path start_up_file(const fs::path& home, ShellKind kind) {
  for (const auto& s : kStartUpFiles) {
    if (s.kind == kind) return home / s.file;
  }
  return home / ".profile";
}

fs::path aider_yaml_path(const fs::path& home) { return home / ".aider.conf.yml"; }

std::string aider_fingerprint_text(std::string_view base) {
  return std::string(kBaseKey) + " " + std::string(base) + "\nopenai-api-key: <redacted>";
}

std::string block_of(std::string_view first, std::string_view second) {
  std::string block(kManagedBlockStart);
  ((((block += '\n') += first) += '\n') += second) += '\n';
  return block += kManagedBlockEnd;
}

core::Result<std::string> aider_yaml_block(std::string_view base) {
  auto quoted_base = formats::quote_yaml_value(base);
  if (!quoted_base) return core::fail(quoted_base.error());
  auto quoted_key = formats::quote_yaml_value(kPlaceholderKey);
  if (!quoted_key) return core::fail(quoted_key.error());
  return block_of(std::string(kBaseKey) + " " + *quoted_base, "openai-api-key: " + *quoted_key);
}

core::Result<std::string> shell_rc_block(ShellKind kind, std::string_view base) {
  const bool fish = kind == ShellKind::Fish;
  auto quote = fish ? formats::quote_fish : formats::quote_posix;
  const std::string prefix = fish ? "set -gx " : "export ";
  const std::string separator = fish ? " " : "=";
  auto quoted_base = quote(base);
  if (!quoted_base) return core::fail(quoted_base.error());
  auto quoted_key = quote(kPlaceholderKey);
  if (!quoted_key) return core::fail(quoted_key.error());
  return block_of(prefix + "OPENAI_API_BASE" + separator + *quoted_base,
                  prefix + "OPENAI_API_KEY" + separator + *quoted_key);
}

// The stamp of the newest snapshot of `file` in the receipt's backup folder;
// nothing when there is none or the folder is not this tool's series.
std::optional<std::string> newest_snapshot_stamp(const fs::path& backup_dir, const fs::path& file) {
  if (backup_dir.filename() != kId) return std::nullopt;
  auto latest = manifest::latest_snapshot(backup_dir.parent_path(), kId, file);
  if (!latest || !*latest) return std::nullopt;
  std::string name = (*latest)->filename().native();
  if (name.ends_with(".absent")) name.resize(name.size() - 7);
  const std::string suffix = "-" + file.filename().native();
  if (!name.ends_with(suffix)) return std::nullopt;
  name.resize(name.size() - suffix.size());
  return name;
}

// The start-up files this wiring changed: those snapshotted with or after
// the YAML file's newest snapshot, whatever SHELL says now. Without such
// snapshots, the file SHELL names.
std::vector<fs::path> start_up_files_to_restore(const fs::path& backup_dir, const fs::path& home,
                                                const fs::path& current) {
  std::vector<fs::path> files;
  if (const auto wired_at = newest_snapshot_stamp(backup_dir, aider_yaml_path(home))) {
    for (const auto& s : kStartUpFiles) {
      const fs::path file = home / s.file;
      if (const auto stamp = newest_snapshot_stamp(backup_dir, file); stamp && *stamp >= *wired_at) {
        files.push_back(file);
      }
    }
  }
  if (files.empty()) files.push_back(current);
  return files;
}

// A repeated connect under another SHELL changes a start-up file this wiring
// has not snapshotted yet; snapshot it so disconnect can put it back.
core::Status snapshot_new_start_up_file(const fs::path& backup_dir, const fs::path& home, const fs::path& rc,
                                        ManifestStore& store) {
  const auto wired_at = newest_snapshot_stamp(backup_dir, aider_yaml_path(home));
  if (!wired_at) return {};
  if (const auto stamp = newest_snapshot_stamp(backup_dir, rc); stamp && *stamp >= *wired_at) return {};
  auto taken = store.snapshot(kId, rc);
  if (!taken) return core::fail(taken.error());
  return {};
}

core::Result<std::string> with_block(const fs::path& path, std::string_view block) {
  auto text = read_or_empty(path);
  if (!text) return core::fail(text.error());
  return formats::upsert_managed_block(*text, block);
}

class AiderConnector final : public Connector {
 public:
  std::string id() const override { return std::string(kId); }
  std::string_view display_name() const override { return "Aider"; }

  std::vector<fs::path> config_paths() const override {
    auto home = home_folder();
    if (!home) return {};
    return {aider_yaml_path(*home), start_up_file(*home, shell_rc_kind())};
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto home = home_folder();
    if (!home) return std::optional<ToolDescriptor>{};
    const fs::path yaml = aider_yaml_path(*home);
    if (!path_exists(yaml) && !which("aider")) return std::optional<ToolDescriptor>{};
    return std::optional<ToolDescriptor>(
        ToolDescriptor{id(), "Aider", std::nullopt, yaml, {start_up_file(*home, shell_rc_kind())}});
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    auto home = home_folder();
    if (!home) return core::fail(core::CoreError::other("cannot resolve aider yaml path"));
    // SHELL is read once, so the file and the syntax of its block agree.
    const ShellKind kind = shell_rc_kind();
    const fs::path yaml = aider_yaml_path(*home);
    const fs::path rc = start_up_file(*home, kind);
    const fs::path files[] = {yaml, rc};
    auto backup_dir = prepare_backups(kId, files, store);
    if (!backup_dir) return core::fail(backup_dir.error());
    if (auto taken = snapshot_new_start_up_file(*backup_dir, *home, rc, store); !taken) {
      return core::fail(taken.error());
    }

    const std::string base = proxy_base_url(ctx, *this);
    auto yaml_block = aider_yaml_block(base);
    if (!yaml_block) return core::fail(yaml_block.error());
    auto shell_block = shell_rc_block(kind, base);
    if (!shell_block) return core::fail(shell_block.error());
    auto yaml_text = with_block(yaml, *yaml_block);
    if (!yaml_text) return core::fail(yaml_text.error());
    auto rc_text = with_block(rc, *shell_block);
    if (!rc_text) return core::fail(rc_text.error());

    FileTransaction transaction;
    if (auto written = transaction.write(yaml, *yaml_text); !written) return core::fail(written.error());
    if (auto written = transaction.write(rc, *rc_text); !written) return core::fail(written.error());
    transaction.commit();
    return make_receipt(kId, aider_fingerprint_text(base), yaml, *backup_dir, base);
  }

  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    auto home = home_folder();
    if (!home) return core::fail(core::CoreError::other("cannot resolve aider yaml path"));
    const auto start_up_files =
        start_up_files_to_restore(receipt.backup_dir, *home, start_up_file(*home, shell_rc_kind()));
    if (auto restored = store.restore(kId, aider_yaml_path(*home)); !restored) return restored;
    core::Status result;
    for (const auto& file : start_up_files) {
      if (auto restored = store.restore(kId, file); !restored && result) result = restored;
    }
    return result;
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    auto home = home_folder();
    if (!home) return ToolStatus::Disconnected;
    const fs::path yaml = aider_yaml_path(*home);
    if (!path_exists(yaml)) return ToolStatus::Disconnected;
    auto text = read_or_empty(yaml);
    if (!text) return core::fail(text.error());
    const auto base = managed_block_value(*text, kBaseKey);
    if (!base) return ToolStatus::Disconnected;
    return compare_fingerprint(aider_fingerprint_text(*base), *receipt);
  }
};

}  // namespace
}  // namespace aider_connector

std::unique_ptr<Connector> make_aider_connector() { return std::make_unique<aider_connector::AiderConnector>(); }

}  // namespace vorn::connectors
