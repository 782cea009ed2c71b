#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "connectors/connector.hpp"

// The steps every connector's connect, disconnect and status share.
namespace vorn::connectors {

// Creates each file's folder, loads the manifest and, on a first connect (no
// receipt for `id`), snapshots every file. Returns the backup folder: the
// earlier receipt's, or the folder of the first snapshot.
core::Result<std::filesystem::path> prepare_backups(std::string_view id,
                                                    std::span<const std::filesystem::path> files,
                                                    ManifestStore& store);

// On a repeated connect, snapshots `file` when this wiring has no snapshot of
// it yet (an earlier version's connect did not write it), so disconnect can
// put it back: a snapshot belongs to this wiring when it is no older than
// the newest snapshot of `first_file`, the file the receipt names.
core::Status snapshot_if_new_to_wiring(std::string_view id, const std::filesystem::path& backup_dir,
                                       const std::filesystem::path& first_file, const std::filesystem::path& file,
                                       ManifestStore& store);

// Reads a JSON settings file for editing: blank or missing text is an empty
// object; invalid JSON is ConfigParse with the reader's text; a root that is
// not an object is ConfigParse with `root_message`.
core::Result<nlohmann::json> read_json_object(const std::filesystem::path& path, std::string_view root_message);

// Parses text as JSON for reading a tool file (a repeated member keeps its
// last value); failures are ConfigParse naming the path.
core::Result<nlohmann::json> parse_tool_json(const std::filesystem::path& path, std::string_view text);

// Two-space pretty JSON, members in byte order, one final "\n".
std::string serialize_json_document(const nlohmann::json& document);

// The receipt of a connect that has just written its files.
InstallReceipt make_receipt(std::string_view id, std::string_view fingerprint,
                            const std::filesystem::path& config_path, const std::filesystem::path& backup_dir,
                            std::string proxy_base);

// Status without a receipt: 0 when detect finds the tool, 4 when not.
core::Result<ToolStatus> status_from_detect(const Connector& connector);

// 1 when the fingerprint hashes to the receipt's hash, else 2.
ToolStatus compare_fingerprint(std::string_view fingerprint, const InstallReceipt& receipt);

// The same, where the files may also hold what an earlier version's connect
// wrote (`earlier`, its fingerprint read from them): that too is 1.
ToolStatus compare_fingerprint(std::string_view fingerprint, const std::optional<std::string>& earlier,
                               const InstallReceipt& receipt);

// True when `earlier` (the earlier form's fingerprint read from the files)
// hashes to the receipt's hash and `fingerprint` (the current form's) does not.
bool matches_earlier_form(const std::optional<std::string>& fingerprint, const std::optional<std::string>& earlier,
                          const InstallReceipt& receipt);

}  // namespace vorn::connectors
