#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::daemon::api {

// Body of POST /api/key.
struct SetKeyRequest {
  std::string api_key;

  static constexpr std::array<std::string_view, 1> kMembers = {"api_key"};
  static std::optional<SetKeyRequest> from_members(const std::vector<const nlohmann::json*>& values);
};

// Body of POST /api/tools/connect-batch.
struct ConnectBatchRequest {
  std::vector<std::string> tool_ids;

  static constexpr std::array<std::string_view, 1> kMembers = {"tool_ids"};
  static std::optional<ConnectBatchRequest> from_members(const std::vector<const nlohmann::json*>& values);
};

// paused.json as read back; `paused_at` is kept as plain text.
struct PausedState {
  std::vector<std::string> tool_ids;
  std::string paused_at;

  static constexpr std::array<std::string_view, 2> kMembers = {"tool_ids", "paused_at"};
  static std::optional<PausedState> from_members(const std::vector<const nlohmann::json*>& values);
};

// Value readers for `from_members`: none when the member is absent or of
// another JSON type (a required member does not take null).
std::optional<std::string> required_string(const nlohmann::json* value);
std::optional<std::vector<std::string>> required_string_list(const nlohmann::json* value);

}  // namespace vorn::daemon::api
