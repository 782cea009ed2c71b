#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::core {

enum class PlusSign { Literal, Space };

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it
// is. Form encoding also reads "+" as a space. The result is bytes, not
// necessarily UTF-8.
std::string percent_decode(std::string_view text, PlusSign plus = PlusSign::Literal);

// A form-encoded name or value as text: "+" is a space, and bytes that are
// not UTF-8 become U+FFFD.
std::string form_decode(std::string_view text);

// The name/value pairs of a form-encoded query, each decoded by form_decode.
// Empty pairs are skipped; a pair without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

// Strict form: none when a "%" is not followed by two hex digits.
std::optional<std::string> percent_decode_strict(std::string_view text);

}  // namespace vorn::core
