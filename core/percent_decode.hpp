#pragma once

#include <string>
#include <string_view>

namespace vorn::core {

enum class PlusSign { Literal, Space };

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it
// is. Form encoding also reads "+" as a space. The result is bytes, not
// necessarily UTF-8.
std::string percent_decode(std::string_view text, PlusSign plus = PlusSign::Literal);

// A form-encoded name or value as text: "+" is a space, and bytes that are
// not UTF-8 become U+FFFD.
std::string form_decode(std::string_view text);

}  // namespace vorn::core
