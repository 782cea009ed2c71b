#pragma once

#include <string>
#include <string_view>

namespace vorn::core {

// Two lowercase hexadecimal digits per byte.
std::string hex_encode(std::string_view bytes);

// The value of one hexadecimal digit, or -1 for any other character.
int hex_digit_value(char c);

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace vorn::core
