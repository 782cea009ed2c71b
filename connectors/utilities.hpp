#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "connectors/connector.hpp"
#include "core/error.hpp"

namespace vorn::connectors {

// The key written where a tool pointed at the daemon needs one: the daemon
// drops the tool's Authorization header and sends the user's key itself.
inline constexpr std::string_view kPlaceholderKey = "hpfg-wbkej";

// True when PATH names a folder holding a regular, executable file `name`.
// Empty PATH entries are skipped.
bool which(std::string_view name);

// The whole file as UTF-8 text; a missing file reads as "". Other failures,
// text that is not UTF-8 included, are Io.
core::Result<std::string> read_or_empty(const std::filesystem::path& path);

// The daemon's address for the connector's tool: "http://127.0.0.1:<port>"
// and its `address_path`, "/t/<tool id>/v1" for most.
std::string proxy_base_url(const ConnectContext& ctx, const Connector& connector);

// Get-or-create steps of dotted-path edits: an existing value is returned
// untouched whatever its type.
nlohmann::json& json_entry_or_empty_object(nlohmann::json& object, const std::string& key);
nlohmann::json& json_entry_or_empty_array(nlohmann::json& object, const std::string& key);

std::string with_trailing_newline(std::string text);

// Where tools keep their files: the profile folder, the per-user settings
// folder (XDG config), and a tool variable that counts only when non-empty.
std::optional<std::filesystem::path> home_folder();
std::optional<std::filesystem::path> settings_folder();
std::optional<std::filesystem::path> env_path(const char* variable);

// True when something exists at the path (links followed).
bool path_exists(const std::filesystem::path& path);

// Trims Unicode white space; true when nothing is left.
bool is_blank(std::string_view text);

}  // namespace vorn::connectors
