/*
 * Holds the backup, JSON and fingerprint steps that connectors string together. A connect calls
 * prepare_backups before it changes a file, may pass the returned folder to
 * snapshot_if_new_to_wiring, and ends with make_receipt. Status goes the other way: a fingerprint
 * rebuilt from the files is hashed and compared with the receipt's hash. Lasting state is kept in
 * the ManifestStore passed in.
 */
#include "connectors/connect_steps.hpp"

#include "connectors/provisional_receipt.hpp"
#include "connectors/utilities.hpp"
#include "core/hex.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "manifest/atomic_write.hpp"
#include "manifest/snapshots.hpp"

namespace vorn::connectors {

core::Result<std::filesystem::path> prepare_backups(std::string_view id,
                                                    std::span<const std::filesystem::path> files,
                                                    ManifestStore& store) {
  for (const auto& file : files) {
    if (auto made = manifest::make_folders(file.parent_path()); !made) return core::fail(made.error());
  }
  auto manifest = store.load();
  if (!manifest) return core::fail(manifest.error());
  // With a receipt the files may already hold a connect's edits, so no snapshot is taken here and
  // the folder with the earlier ones is kept.
  if (auto it = manifest->tools.find(std::string(id)); it != manifest->tools.end()) return it->second.backup_dir;

  std::filesystem::path backup_dir;
  for (const auto& file : files) {
    auto snapshot = store.snapshot(id, file);
    if (!snapshot) return core::fail(snapshot.error());
    // The first snapshot's folder stands for the whole call; a snapshot path without a parent
    // means the current folder.
    if (backup_dir.empty()) backup_dir = snapshot->has_parent_path() ? snapshot->parent_path() : ".";
  }
  // front() on an empty span is undefined, so a call without files ends here with an empty path
  // and saves nothing.
  if (files.empty()) return backup_dir;
  // Saved before the caller changes any file; the first file is the one the
  // receipt names.
  manifest->tools.insert_or_assign(std::string(id), provisional_receipt(id, files.front(), backup_dir));
  // If the connect stops after this, the next one finds the provisional receipt and takes the
  // early return above, so half-changed files are not snapshotted as the user's own.
  if (auto saved = store.save(*manifest); !saved) return core::fail(saved.error());
  return backup_dir;
}

namespace {

// The stamp of the newest snapshot of `file` in the backup folder; nothing
// when there is none or the folder is not this tool's series.
std::optional<std::string> newest_snapshot_stamp(std::string_view id, const std::filesystem::path& backup_dir,
                                                 const std::filesystem::path& file) {
  // latest_snapshot takes the parent folder and the id apart, so a folder with another name would
  // send it to a different series.
  if (backup_dir.filename() != id) return std::nullopt;
  auto latest = manifest::latest_snapshot(backup_dir.parent_path(), id, file);
  if (!latest || !*latest) return std::nullopt;
  std::string name = (*latest)->filename().native();
  // A name is read as stamp, "-", file name and at times ".absent" (7 characters): for
  // config.yaml, "S-config.yaml.absent" is cut to "S-config.yaml" and then to "S".
  if (name.ends_with(".absent")) name.resize(name.size() - 7);
  const std::string suffix = "-" + file.filename().native();
  if (!name.ends_with(suffix)) return std::nullopt;
  name.resize(name.size() - suffix.size());
  return name;
}

}  // namespace

core::Status snapshot_if_new_to_wiring(std::string_view id, const std::filesystem::path& backup_dir,
                                       const std::filesystem::path& first_file, const std::filesystem::path& file,
                                       ManifestStore& store) {
  const auto wired_at = newest_snapshot_stamp(id, backup_dir, first_file);
  // Without a stamp for `first_file` there is nothing to date the wiring by, so this counts as
  // success with no snapshot taken.
  if (!wired_at) return {};
  // Stamps are compared as text, so their text order must be their time order. prepare_backups
  // snapshots files in list order; with `first_file` ahead of `file` in that list, a first connect
  // leaves `file` an equal or later stamp and no second snapshot follows.
  if (const auto stamp = newest_snapshot_stamp(id, backup_dir, file); stamp && *stamp >= *wired_at) return {};
  auto taken = store.snapshot(id, file);
  if (!taken) return core::fail(taken.error());
  return {};
}

core::Result<nlohmann::json> parse_tool_json(const std::filesystem::path& path, std::string_view text) {
  auto parsed = core::parse_json(text, core::DuplicateMembers::LastWins);
  if (!parsed) return core::fail(core::CoreError::config_parse(path, parsed.error().message()));
  return std::move(*parsed);
}

core::Result<nlohmann::json> read_json_object(const std::filesystem::path& path, std::string_view root_message) {
  auto text = read_or_empty(path);
  if (!text) return core::fail(text.error());
  // Empty text is not valid JSON, so blank files must be caught before the parser sees them.
  if (is_blank(*text)) return nlohmann::json::object();
  auto doc = parse_tool_json(path, *text);
  if (!doc) return doc;
  if (!doc->is_object()) return core::fail(core::CoreError::config_parse(path, std::string(root_message)));
  return doc;
}

std::string serialize_json_document(const nlohmann::json& document) {
  core::JsonWriter writer(2);
  writer.value(document);
  return with_trailing_newline(writer.take());
}

InstallReceipt make_receipt(std::string_view id, std::string_view fingerprint,
                            const std::filesystem::path& config_path, const std::filesystem::path& backup_dir,
                            std::string proxy_base) {
  // The receipt keeps the fingerprint's hash and not its text, so status must rebuild the same
  // text byte for byte to match it.
  return InstallReceipt{std::string(id),  core::sha256_hex(fingerprint), config_path, backup_dir,
                        std::move(proxy_base), core::utc_now()};
}

core::Result<ToolStatus> status_from_detect(const Connector& connector) {
  auto found = connector.detect();
  if (!found) return core::fail(found.error());
  return found->has_value() ? ToolStatus::Unconfigured : ToolStatus::Orphaned;
}

ToolStatus compare_fingerprint(std::string_view fingerprint, const InstallReceipt& receipt) {
  return core::sha256_hex(fingerprint) == receipt.managed_hash ? ToolStatus::Routed : ToolStatus::Drifted;
}

ToolStatus compare_fingerprint(std::string_view fingerprint, const std::optional<std::string>& earlier,
                               const InstallReceipt& receipt) {
  // When the current form matches, matches_earlier_form is false and the plain comparison below
  // gives Routed; Drifted therefore means that neither form matched.
  if (matches_earlier_form(std::string(fingerprint), earlier, receipt)) return ToolStatus::Routed;
  return compare_fingerprint(fingerprint, receipt);
}

bool matches_earlier_form(const std::optional<std::string>& fingerprint, const std::optional<std::string>& earlier,
                          const InstallReceipt& receipt) {
  if (!earlier || core::sha256_hex(*earlier) != receipt.managed_hash) return false;
  // A missing current fingerprint counts as a mismatch, so files that hold the earlier form alone
  // qualify.
  return !fingerprint || core::sha256_hex(*fingerprint) != receipt.managed_hash;
}

}  // namespace vorn::connectors
