#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

// Wayland's settings file: base64 of a percent-encoded JSON text.
namespace vorn::connectors::formats {

// Every byte but the ASCII letters, digits and - _ . ! ~ * ' ( ) becomes "%"
// and two upper-case hexadecimal digits, each byte of a multi-byte character
// on its own.
std::string percent_encode(std::string_view text);

// "%" and two hexadecimal digits of either case become that byte; any other
// "%" stays. Byte sequences that are not UTF-8 afterwards become U+FFFD.
std::string percent_decode(std::string_view text);

// The file text to the JSON text: white space trimmed from both ends (blank
// gives ""), strict base64, UTF-8, then percent-decoding. Failures are Other:
// "wayland config base64 decode failed: …" or "wayland config not valid
// UTF-8: …".
core::Result<std::string> decode_wayland_settings(std::string_view text);

// The JSON text to the file text: percent-encoded, then base64 with padding,
// no line break.
std::string encode_wayland_settings(std::string_view json);

}  // namespace vorn::connectors::formats
