#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/api/ipc_error.hpp"
#include "daemon/http/http_exchange.hpp"

namespace vorn::daemon::api {

inline constexpr std::size_t kJsonBodyLimit = 2 * 1024 * 1024;

// Why a JSON request body was refused; each has one fixed text.
enum class BodyRefusal { ContentType, Buffer, Syntax, Shape };

std::string_view body_refusal_text(BodyRefusal refusal);
// "bad_request" with "invalid request body: " and the refusal's text.
IpcError body_refusal_error(BodyRefusal refusal);

// An "application/json" or "application/<x>+json" media type, letter case
// not counting, parameters allowed.
bool is_json_content_type(std::optional<std::string_view> content_type);

// A request record read from JSON declares its member names in order
// (`T::kMembers`) and builds itself from their values (`T::from_members`,
// nullptr for an absent member; none when a value does not fit).
template <class T>
concept JsonRequestRecord = requires(const std::vector<const nlohmann::json*>& values) {
  { T::kMembers.size() } -> std::convertible_to<std::size_t>;
  { T::from_members(values) } -> std::same_as<std::optional<T>>;
};

// Reads one JSON value as a record: an object (other members skipped, a
// named member given twice refused) or an array of the members' values in
// declaration order. Only white space may follow the value.
std::expected<std::vector<const nlohmann::json*>, BodyRefusal> member_values(
    const nlohmann::json& value, const std::vector<std::string_view>& names);
std::expected<nlohmann::json, BodyRefusal> parse_record_json(std::string_view bytes,
                                                             const std::vector<std::string_view>& names);

template <JsonRequestRecord T>
std::expected<T, BodyRefusal> decode_json_record(std::string_view bytes) {
  const std::vector<std::string_view> names(T::kMembers.begin(), T::kMembers.end());
  auto parsed = parse_record_json(bytes, names);
  if (!parsed) return std::unexpected(parsed.error());
  auto values = member_values(*parsed, names);
  if (!values) return std::unexpected(values.error());
  auto record = T::from_members(*values);
  if (!record) return std::unexpected(BodyRefusal::Shape);
  return std::move(*record);
}

// One JSON object whose members the caller checks by name, so none may be
// given twice; anything but an object is refused as its shape.
std::expected<nlohmann::json, BodyRefusal> decode_json_object(std::string_view bytes);

// Content type first (the body is then left unread), then the body, at most
// 2 MiB.
asio::awaitable<std::expected<std::string, BodyRefusal>> read_json_bytes(Exchange& exchange);

// The body read as above, then the record.
template <JsonRequestRecord T>
asio::awaitable<std::expected<T, BodyRefusal>> read_json_body(Exchange& exchange) {
  auto body = co_await read_json_bytes(exchange);
  if (!body) co_return std::unexpected(body.error());
  co_return decode_json_record<T>(*body);
}

// The body read as above, then one object (decode_json_object).
asio::awaitable<std::expected<nlohmann::json, BodyRefusal>> read_json_object_body(Exchange& exchange);

}  // namespace vorn::daemon::api
