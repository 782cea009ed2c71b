#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vorn::core {

enum class DuplicateMembers {
  Refuse,    // our own records: a member given twice is an error
  LastWins,  // other programs' files
};

// Decides, for a member given twice, whether that is an error; otherwise the
// later value wins. `path` holds the member names leading to the object.
using DuplicatePolicy = std::function<bool(const std::vector<std::string>& path, const std::string& key)>;

// Reads one JSON document. Errors name the kind, line and column only, never
// the text that was read (a refused duplicate names the member).
std::expected<nlohmann::json, JsonError> parse_json(std::string_view text,
                                                    DuplicateMembers duplicates = DuplicateMembers::Refuse);
std::expected<nlohmann::json, JsonError> parse_json(std::string_view text, const DuplicatePolicy& refuse_duplicate);

// The pieces of a JSON document in the order they are read. A member's name
// comes before its value; `key` may refuse the member, which ends the
// reading with the text returned as the error's kind. A name or string is
// valid only during its call (most are views of the text being read).
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual void begin_object() = 0;
  virtual std::optional<std::string> key(std::string_view name) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void string(std::string_view value) = 0;
  virtual void number_unsigned(std::uint64_t value) = 0;  // an integer from 0 to 2^64-1
  virtual void number_integer(std::int64_t value) = 0;    // a negative integer from -2^63 on, or -0
  virtual void number_float(double value) = 0;            // any other number
  virtual void boolean(bool value) = 0;
  virtual void null() = 0;
};

// Reads one JSON document by the rules of `parse_json` (a member given twice
// is for `events` to refuse) without building it; the errors are the same.
std::expected<void, JsonError> scan_json(std::string_view text, JsonEvents& events);

// Typed access to one member of an object, with serde-like error texts.
namespace field {
std::expected<const nlohmann::json*, JsonError> require(const nlohmann::json& object, std::string_view name);
std::expected<std::string, JsonError> string(const nlohmann::json& object, std::string_view name);
std::expected<std::optional<std::string>, JsonError> optional_string(const nlohmann::json& object,
                                                                     std::string_view name);
std::expected<std::uint64_t, JsonError> u64(const nlohmann::json& object, std::string_view name,
                                            std::uint64_t max = UINT64_MAX);
std::expected<std::optional<double>, JsonError> optional_f64(const nlohmann::json& object, std::string_view name);
std::expected<double, JsonError> f64(const nlohmann::json& object, std::string_view name);
std::expected<bool, JsonError> boolean(const nlohmann::json& object, std::string_view name);

// The member, or nullptr when it is absent; null is returned as a value.
const nlohmann::json* find(const nlohmann::json& object, std::string_view name);
// The member, or nullptr when it is absent or null.
const nlohmann::json* optional(const nlohmann::json& object, std::string_view name);
std::expected<std::optional<std::uint64_t>, JsonError> optional_u64(const nlohmann::json& object,
                                                                    std::string_view name,
                                                                    std::uint64_t max = UINT64_MAX);
std::expected<std::optional<bool>, JsonError> optional_boolean(const nlohmann::json& object, std::string_view name);
// Absent gives `fallback`; null is refused like any other wrong type.
std::expected<bool, JsonError> boolean_or(const nlohmann::json& object, std::string_view name, bool fallback);
// A required number that may be null, which reads as NaN: writers put null
// for a value that is not finite.
std::expected<double, JsonError> f64_or_nan(const nlohmann::json& object, std::string_view name);
}  // namespace field

}  // namespace vorn::core
