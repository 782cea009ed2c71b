#pragma once

#include <expected>

namespace vorn::core::platform {

// A new socket of the family, type and protocol, or the error number of
// the failure.
std::expected<int, int> open_socket(int family, int type, int protocol);

}  // namespace vorn::core::platform
