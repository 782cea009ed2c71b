/*
 * Turns one JSON payload member into a typed C++ value, or into a text saying why it can't. Each
 * read_argument overload picks a reader for its type and hands it to read_required or
 * read_optional. Those find the member through look_up, decide what absence and null mean, and
 * call the reader only with a value that is present. Errors travel back as plain reasons, and
 * rejection_text adds the key and the command name around them.
 */
#include "desktop/commands/argument_reader.hpp"

#include <limits>

#include <fmt/format.h>

namespace vorn::desktop::commands {
namespace {

constexpr std::string_view kMissing = "missing required key";
constexpr std::string_view kRawBytes = "the payload is raw bytes, not a JSON object";

std::string_view kind_of(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean";
    // Signed and unsigned storage share one name, because the page only ever wrote an integer.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer";
    case nlohmann::json::value_t::number_float: return "floating-point number";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::binary: return "raw bytes";
    case nlohmann::json::value_t::discarded: break;
  }
  return "nothing";
}

std::unexpected<std::string> wrong_type(const nlohmann::json& value, std::string_view expected) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", kind_of(value), expected));
}

// The value under `key`: nullptr when the key is absent or the payload is not
// an object; an error for raw bytes.
std::expected<const nlohmann::json*, std::string> look_up(const nlohmann::json& payload, std::string_view key) {
  // Checked before the object test, which would otherwise pass raw bytes off as an absent key, and
  // optional arguments would then read as none.
  if (payload.is_binary()) return std::unexpected(std::string(kRawBytes));
  if (!payload.is_object()) return nullptr;
  const auto found = payload.find(key);
  // The pointer refers into the payload, so it is valid only while the payload lives unchanged.
  return found == payload.end() ? nullptr : &*found;
}

// A required argument's value, never null-checked here: null is a type error.
std::expected<const nlohmann::json*, std::string> required(const nlohmann::json& payload, std::string_view key) {
  auto value = look_up(payload, key);
  // A payload that is not an object ends here too, since look_up gives nullptr for both cases. A
  // null member passes on, and the reader then reports "invalid type: null, expected a string" or
  // the like.
  if (value && *value == nullptr) return std::unexpected(std::string(kMissing));
  return value;
}

// An optional argument's value; nullptr for absent or null.
std::expected<const nlohmann::json*, std::string> optional(const nlohmann::json& payload, std::string_view key) {
  auto value = look_up(payload, key);
  // The pointer test must come first: an absent key has no value to ask is_null of.
  if (value && *value != nullptr && (*value)->is_null()) return nullptr;
  return value;
}

ArgumentRead read_string(const nlohmann::json& value, std::string& out) {
  if (!value.is_string()) return wrong_type(value, "a string");
  out = value.get<std::string>();
  return {};
}

ArgumentRead read_bool(const nlohmann::json& value, bool& out) {
  if (!value.is_boolean()) return wrong_type(value, "a boolean");
  out = value.get<bool>();
  return {};
}

ArgumentRead read_string_list(const nlohmann::json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return wrong_type(value, "an array of strings");
  // Collected aside, so a wrong item halfway leaves the caller's list as it was.
  std::vector<std::string> items;
  items.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!value[i].is_string()) {
      // Indexes count from 0: ["a", 7] fails with "invalid type: integer at index 1, expected a
      // string".
      return std::unexpected(fmt::format("invalid type: {} at index {}, expected a string", kind_of(value[i]), i));
    }
    items.push_back(value[i].get<std::string>());
  }
  out = std::move(items);
  return {};
}

// JSON integers only; negative ones and those above `max` are out of range.
ArgumentRead read_unsigned(const nlohmann::json& value, std::uint64_t max, std::uint64_t& out) {
  const std::string expected = fmt::format("an integer from 0 to {}", max);
  if (!value.is_number_integer()) return wrong_type(value, expected);
  // A signed value can still be zero or more, so only its sign decides. Without this test, -1
  // would convert to 18446744073709551615 and pass the largest limit.
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
    return std::unexpected(fmt::format("invalid value: {}, expected {}", value.get<std::int64_t>(), expected));
  }
  const auto number = value.get<std::uint64_t>();
  if (number > max) return std::unexpected(fmt::format("invalid value: {}, expected {}", number, expected));
  out = number;
  return {};
}

// Absent and null both succeed with an empty `out`; a present value of the wrong type is still an
// error, not a silent none.
template <class T, class Read>
ArgumentRead read_optional(const nlohmann::json& payload, std::string_view key, std::optional<T>& out, Read read) {
  auto value = optional(payload, key);
  if (!value) return std::unexpected(std::move(value.error()));
  // Clears any earlier value first, so neither a null argument nor a failed read leaves an old one
  // behind.
  out.reset();
  if (*value == nullptr) return {};
  T read_value{};
  if (auto read_ok = read(**value, read_value); !read_ok) return read_ok;
  out = std::move(read_value);
  return {};
}

// The reader writes straight into `out`, so what a failed read leaves there depends on the reader;
// callers should use `out` only on success.
template <class T, class Read>
ArgumentRead read_required(const nlohmann::json& payload, std::string_view key, T& out, Read read) {
  auto value = required(payload, key);
  if (!value) return std::unexpected(std::move(value.error()));
  return read(**value, out);
}

}  // namespace

ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::string& out) {
  return read_required(payload, key, out, read_string);
}

ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, bool& out) {
  return read_required(payload, key, out, read_bool);
}

ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::uint32_t& out) {
  return read_required(payload, key, out, [](const nlohmann::json& value, std::uint32_t& number) -> ArgumentRead {
    // Read at 64 bits and checked against the 32-bit limit, so the cast below cannot cut anything
    // off: 4294967296 is refused instead of becoming 0.
    std::uint64_t wide = 0;
    if (auto read = read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), wide); !read) return read;
    number = static_cast<std::uint32_t>(wide);
    return {};
  });
}

ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::vector<std::string>& out) {
  return read_required(payload, key, out, read_string_list);
}

ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, ipc::RoutingPreviewRequest& out) {
  return read_required(payload, key, out,
                       [](const nlohmann::json& value, ipc::RoutingPreviewRequest& request) -> ArgumentRead {
                         // Tested here so that a non-object gets the same wording as the other
                         // type errors; errors inside the object keep the record reader's text.
                         if (!value.is_object()) return wrong_type(value, "an object");
                         if (auto read = ipc::read_value(value, request); !read) {
                           return std::unexpected(read.error().text);
                         }
                         return {};
                       });
}

ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::optional<std::uint64_t>& out) {
  return read_optional(payload, key, out, [](const nlohmann::json& value, std::uint64_t& number) {
    return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), number);
  });
}

ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::optional<double>& out) {
  return read_optional(payload, key, out, [](const nlohmann::json& value, double& number) -> ArgumentRead {
    // Takes integers as well as fractions, so both 5 and 5.0 give 5.0.
    if (!value.is_number()) return wrong_type(value, "a number");
    number = value.get<double>();
    return {};
  });
}

ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::optional<bool>& out) {
  return read_optional(payload, key, out, read_bool);
}

ArgumentRead read_argument(const nlohmann::json& payload, std::string_view key, std::optional<std::string>& out) {
  return read_optional(payload, key, out, read_string);
}

std::string rejection_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args '{}' for command '{}': {}", key, command, reason);
}

}  // namespace vorn::desktop::commands
