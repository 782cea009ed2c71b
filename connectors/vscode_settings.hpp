#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "connectors/connector.hpp"

// The user settings file of Visual Studio Code. Several connectors keep their
// members in it side by side, each with its own receipt and snapshot.
namespace vorn::connectors {

inline constexpr char kVscodeSettingsUnresolved[] = "cannot resolve vscode settings path";

// <settings folder>/Code/User/settings.json, resolved at every call.
std::optional<std::filesystem::path> vscode_settings_path();

// Disconnects one connector from the shared file without undoing the others.
// Puts the connector's snapshot back; when the file held more than that
// snapshot plus the connector's own `members` (another connector's members,
// or the user's later edits), those are kept and only the members go back to
// their snapshot values (or away). A file that is not a strict JSON object
// is simply restored from the snapshot.
core::Status restore_own_members(std::string_view id, const std::filesystem::path& file,
                                 std::span<const std::string_view> members, ManifestStore& store);

}  // namespace vorn::connectors
