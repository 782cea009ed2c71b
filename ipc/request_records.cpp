/*
 * Builds request bodies from member values that were already looked up, and writes the same bodies
 * as JSON. The values come as pointers in the order of kMembers, null for an absent member, and
 * at() throws if the list is too short. A missing or wrongly typed member turns the whole request
 * into none, without a reason.
 */
#include "ipc/request_records.hpp"

namespace vorn::ipc {

std::optional<std::string> required_string(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::vector<std::string>> required_string_list(const nlohmann::json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    // One wrong item refuses the list: ["a", 1] gives none, not ["a"]. An empty array passes and
    // gives an empty list.
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<SetKeyRequest> SetKeyRequest::from_members(const std::vector<const nlohmann::json*>& values) {
  auto key = required_string(values.at(0));
  // Only the JSON type decides here, so an empty string is accepted as a key.
  if (!key) return std::nullopt;
  return SetKeyRequest{std::move(*key)};
}

std::optional<ConnectBatchRequest> ConnectBatchRequest::from_members(
    const std::vector<const nlohmann::json*>& values) {
  auto ids = required_string_list(values.at(0));
  if (!ids) return std::nullopt;
  return ConnectBatchRequest{std::move(*ids)};
}

std::optional<UpdateFoundRequest> UpdateFoundRequest::from_members(const std::vector<const nlohmann::json*>& values) {
  auto version = required_string(values.at(0));
  if (!version) return std::nullopt;
  return UpdateFoundRequest{std::move(*version)};
}

void write_record(RecordWriter& out, const UpdateFoundRequest& request) {
  out.json().begin_object();
  write_member(out, "version", request.version);
  out.json().end_object();
}

void write_record(RecordWriter& out, const SetKeyRequest& request) {
  out.json().begin_object();
  write_member(out, "api_key", request.api_key);
  out.json().end_object();
}

void write_record(RecordWriter& out, const ConnectBatchRequest& request) {
  out.json().begin_object();
  write_member(out, "tool_ids", request.tool_ids);
  out.json().end_object();
}

}  // namespace vorn::ipc
