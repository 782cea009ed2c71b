/*
 * Sets the AI Assistant endpoint in the ai-assistant.xml of each installed JetBrains product that
 * has one. The list of files is scanned afresh from the settings folder on each call, and detect,
 * connect, disconnect and status all work from it. Connecting edits all texts in memory, writes
 * them in one transaction and records the first path in the receipt. Status reads each endpoint
 * back and combines the answers into one, and disconnecting restores what the store holds for each
 * path.
 */
#include <algorithm>
#include <system_error>

#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/file_transaction.hpp"
#include "connectors/formats/xml_component_scanner.hpp"
#include "connectors/formats/xml_option_edit.hpp"
#include "connectors/utilities.hpp"
#include "core/hex.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors {
namespace jetbrains_connector {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kId = "jetbrains";
constexpr std::string_view kDisplayName = "JetBrains AI Assistant";
constexpr std::string_view kComponent = "OpenAIClientService";
constexpr std::string_view kOption = "endpoint";

// A product missing from this list is ignored by every operation here. The order does not matter,
// because product_version tries all entries.
constexpr std::string_view kProductPrefixes[] = {
    "IntelliJIdea", "IdeaIC", "PyCharm",  "PyCharmCE", "GoLand",  "WebStorm",  "RustRover", "RubyMine",
    "PhpStorm",     "CLion",  "DataGrip", "Rider",     "AppCode", "DataSpell", "Aqua",
};

std::string fingerprint(std::string_view base_url) { return "endpoint=" + std::string(base_url); }

// The version part of a product folder name ("PyCharmCE2024.1" → "2024.1"):
// the rest after the longest prefix that a digit follows.
std::optional<std::string> product_version(std::string_view folder_name) {
  std::optional<std::string_view> best;
  for (std::string_view prefix : kProductPrefixes) {
    // The size test rejects a folder named exactly like the prefix and keeps the index on the next
    // line in range.
    if (folder_name.size() <= prefix.size() || !folder_name.starts_with(prefix)) continue;
    const char next = folder_name[prefix.size()];
    // Requiring a digit settles overlapping names: in "PyCharmCE2024.1" the prefix "PyCharm" is
    // followed by "C" and fails, while "PyCharmCE" is followed by "2" and leaves "2024.1".
    if (next < '0' || next > '9') continue;
    if (!best || prefix.size() > best->size()) best = prefix;
  }
  if (!best) return std::nullopt;
  return std::string(folder_name.substr(best->size()));
}

// Goes up two levels, from ai-assistant.xml to options to the product folder, so it fits only
// paths shaped like those from candidate_files.
std::optional<std::string> product_version_of_file(const fs::path& candidate) {
  return product_version(candidate.parent_path().parent_path().filename().native());
}

// Every existing <root>/<product folder>/options/ai-assistant.xml, in path order.
std::vector<fs::path> candidate_files() {
  std::vector<fs::path> files;
  const auto settings = settings_folder();
  if (!settings) return files;
  const fs::path root = *settings / "JetBrains";
  std::error_code ec;
  // Uses the non-throwing forms: a missing JetBrains folder sets ec and gives an empty list, and
  // an error midway ends the scan with the files found so far.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    // Kept apart from ec, so that one entry whose type cannot be read is skipped without ending
    // the loop.
    std::error_code type_ec;
    if (!core::is_valid_utf8(name) || !product_version(name) || !it->is_directory(type_ec)) continue;
    fs::path file = it->path() / "options" / "ai-assistant.xml";
    if (path_exists(file)) files.push_back(std::move(file));
  }
  // Directory order is unspecified. Sorting keeps files.front() stable, which detect reports and
  // connect stores in the receipt.
  std::sort(files.begin(), files.end());
  return files;
}

core::Result<std::string> edited_text(const fs::path& file, std::string_view base_url) {
  auto text = read_or_empty(file);
  if (!text) return text;
  return formats::set_component_option(*text, {kComponent, kOption, base_url});
}

// The endpoint text of a file, or nothing when the file or the value is gone.
std::optional<std::string> endpoint_in(const fs::path& file) {
  if (!path_exists(file)) return std::nullopt;
  auto read = read_or_empty(file);
  // A failed read is treated as empty text here, not passed on as an error.
  const std::string text = read ? std::move(*read) : std::string();
  const auto component = formats::find_component(text, kComponent);
  if (!component || !component->inner) return std::nullopt;
  const std::string_view inner =
      std::string_view(text).substr(component->inner->begin, component->inner->end - component->inner->begin);
  // These positions count from the start of inner, not of the whole text, so the value must be cut
  // from inner. It is returned as a copy because the text is local.
  const auto value = formats::find_option_value(inner, kOption);
  if (!value) return std::nullopt;
  return std::string(inner.substr(value->begin, value->end - value->begin));
}

class JetBrainsConnector final : public Connector {
 public:
  std::string id() const override { return std::string(kId); }
  std::string_view display_name() const override { return kDisplayName; }
  std::vector<fs::path> config_paths() const override { return candidate_files(); }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto files = candidate_files();
    if (files.empty()) return std::optional<ToolDescriptor>{};
    std::optional<std::string> version;
    for (const auto& file : files) {
      auto v = product_version_of_file(file);
      // The reported version is the greatest in string order and need not belong to files.front(),
      // whose path is reported beside it.
      if (v && (!version || *v > *version)) version = std::move(v);
    }
    ToolDescriptor found{std::string(kId), std::string(kDisplayName), version, files.front(), {}};
    found.extra_paths.assign(files.begin() + 1, files.end());
    return std::optional<ToolDescriptor>(std::move(found));
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    const auto files = candidate_files();
    if (files.empty()) return core::fail(core::CoreError::tool_not_found(std::string(kId)));
    const std::string base = proxy_base_url(ctx, *this);
    auto backup_dir = prepare_backups(kId, files, store);
    if (!backup_dir) return core::fail(backup_dir.error());

    // Every file is read and edited before the first write, and the writes
    // are undone together, so the products are wired all or not at all.
    std::vector<std::string> texts;
    for (const auto& file : files) {
      auto text = edited_text(file, base);
      if (!text) return core::fail(text.error());
      texts.push_back(std::move(*text));
    }
    FileTransaction transaction;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (auto written = transaction.write(files[i], texts[i]); !written) return core::fail(written.error());
    }
    transaction.commit();
    return make_receipt(kId, fingerprint(base), files.front(), *backup_dir, base);
  }

  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    // The recorded path is added because that file may have vanished since the connect and so no
    // longer be found by the scan.
    auto paths = candidate_files();
    paths.push_back(receipt.config_path);
    // unique drops only neighbouring duplicates, so the list is sorted first; otherwise the
    // recorded file could be restored twice.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (const auto& path : paths) {
      auto restored = store.restore(kId, path);
      // A file that became a product file after the first connect was never snapshotted.
      if (!restored && restored.error().kind() != core::CoreError::Kind::BackupMissing) return restored;
    }
    return {};
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    const auto files = candidate_files();
    if (files.empty()) return ToolStatus::Disconnected;
    // Checks the receipt against itself before reading any file: its proxy base must still hash to
    // the stored value, or the files have nothing reliable to be compared with.
    if (core::sha256_hex(fingerprint(receipt->proxy_base)) != receipt->managed_hash) return ToolStatus::Drifted;
    bool missing = false;
    for (const auto& file : files) {
      const auto endpoint = endpoint_in(file);
      // A different endpoint outranks a missing one and ends the loop at once. With one file
      // matching, one without a value and one pointing elsewhere, the result is Drifted whatever
      // their order; without the last it is Disconnected.
      if (endpoint && *endpoint != receipt->proxy_base) return ToolStatus::Drifted;
      missing = missing || !endpoint;
    }
    return missing ? ToolStatus::Disconnected : ToolStatus::Routed;
  }
};

}  // namespace
}  // namespace jetbrains_connector

// The class sits in an unnamed namespace, so other source files can create it only through this
// function.
std::unique_ptr<Connector> make_jetbrains_connector() {
  return std::make_unique<jetbrains_connector::JetBrainsConnector>();
}

}  // namespace vorn::connectors
