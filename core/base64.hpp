#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorn::core {

// Standard alphabet with "=" padding, no line breaks.
std::string base64_encode(std::string_view bytes);

// The URL-safe alphabet ("-" and "_" for "+" and "/"), without padding.
std::string base64url_encode_unpadded(std::string_view bytes);

// Decodes the standard alphabet strictly: padding must be present and
// canonical, and the last symbol must carry no bits beyond the data. The
// error is one of "Invalid symbol {byte}, offset {offset}.", "Invalid input
// length: {symbols}", "Invalid last symbol {byte}, offset {offset}." and
// "Invalid padding"; bytes are written in decimal.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace vorn::core
