#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "connectors/connector.hpp"

// The steps every connector's connect, disconnect and status share.
namespace vorn::connectors {

// Creates each file's folder, loads the manifest and, on a first connect (no
// receipt for `id`), snapshots every file and saves a provisional receipt
// that leads to the snapshots, before any file changes: a connect cut short
// at any point leaves either untouched files or a receipt, so no later
// connect can take a wired file for the user's original. The first file is
// the one the receipt names. Returns the backup folder: the earlier
// receipt's, or the folder of the first snapshot.
core::Result<std::filesystem::path> prepare_backups(std::string_view id,
                                                    std::span<const std::filesystem::path> files,
                                                    ManifestStore& store);

// Whether the receipt is the provisional one of a first connect that has not
// completed.
bool is_provisional(const InstallReceipt& receipt);

// After a failed connect whose files are back as they were: takes out the
// tool's receipt when it is provisional.
core::Status drop_provisional_receipt(std::string_view id, ManifestStore& store);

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

}  // namespace vorn::connectors
