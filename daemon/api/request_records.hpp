/*
 * Brings request records and string readers from `ipc` into this namespace and declares the record
 * for the pause file.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/request_records.hpp"

namespace vorn::daemon::api {

using ipc::ConnectBatchRequest;
using ipc::required_string;
using ipc::required_string_list;
using ipc::SetKeyRequest;

// paused.json as read back; `paused_at` is kept as plain text.
struct PausedState {
  std::vector<std::string> tool_ids;
  std::string paused_at;

  // The order matters: `from_members` reads value 0 as `tool_ids` and value 1 as `paused_at`.
  static constexpr std::array<std::string_view, 2> kMembers = {"tool_ids", "paused_at"};
  static std::optional<PausedState> from_members(const std::vector<const nlohmann::json*>& values);
};

}  // namespace vorn::daemon::api
