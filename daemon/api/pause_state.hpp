#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/time_format.hpp"

namespace vorn::daemon::api {

// paused.json as read back; `paused_at` is kept as plain text.
struct PausedState {
  std::vector<std::string> tool_ids;
  std::string paused_at;

  static constexpr std::array<std::string_view, 2> kMembers = {"tool_ids", "paused_at"};
  static std::optional<PausedState> from_members(const std::vector<const nlohmann::json*>& values);
};

// ~/.vorn/paused.json. Routing is paused exactly while it exists.
core::Result<std::filesystem::path> paused_state_path();

// The file's bytes: pretty JSON with two-space indentation, `tool_ids` then
// `paused_at` (RFC 3339 UTC with "+00:00"), no line break at the end.
std::string render_paused_state(const std::vector<std::string>& tool_ids, core::UtcTime paused_at);

// Replaces the file atomically; it is always private (0600).
core::Status write_paused_state(const std::filesystem::path& path, const std::vector<std::string>& tool_ids,
                                core::UtcTime paused_at);

// The whole file as text; none when it does not exist. Text that is not
// UTF-8 is an Io failure.
core::Result<std::optional<std::string>> read_paused_text(const std::filesystem::path& path);

// An object holding `tool_ids` (strings) and `paused_at` (a string) in any
// order, other members ignored. The error describes what is wrong without
// quoting the file.
std::expected<PausedState, std::string> parse_paused_state(std::string_view text);

}  // namespace vorn::daemon::api
