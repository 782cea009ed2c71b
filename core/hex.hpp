#pragma once

#include <string>
#include <string_view>

namespace vorn::core {

// Two lowercase hexadecimal digits per byte.
std::string hex_encode(std::string_view bytes);

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace vorn::core
