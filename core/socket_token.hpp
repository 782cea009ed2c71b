#pragma once

#include <string>

#include "core/error.hpp"

namespace vorn::core {

// 32 random bytes as 64 lowercase hexadecimal digits.
std::string random_hex_token();

// Writes a fresh token to ~/.vorn/socket-token (0600, no line break) and
// returns it.
Result<std::string> write_socket_token();

}  // namespace vorn::core
