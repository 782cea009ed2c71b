#pragma once

#include <string>
#include <string_view>

namespace vorn::core {

// Two lowercase hexadecimal digits per byte.
std::string hex_encode(std::string_view bytes);

// The value of one hexadecimal digit, or -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace vorn::core
