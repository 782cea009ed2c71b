#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/record_writer.hpp"

namespace vorn::ipc {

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

// Body of POST /api/notifications/update-available: the desktop found
// this version on its update feed.
struct UpdateFoundRequest {
  std::string version;

  static constexpr std::array<std::string_view, 1> kMembers = {"version"};
  static std::optional<UpdateFoundRequest> from_members(const std::vector<const nlohmann::json*>& values);
};

void write_record(RecordWriter& out, const SetKeyRequest& request);
void write_record(RecordWriter& out, const UpdateFoundRequest& request);
void write_record(RecordWriter& out, const ConnectBatchRequest& request);

// Value readers for `from_members`: none when the member is absent or of
// another JSON type (a required member does not take null).
std::optional<std::string> required_string(const nlohmann::json* value);
std::optional<std::vector<std::string>> required_string_list(const nlohmann::json* value);

}  // namespace vorn::ipc
