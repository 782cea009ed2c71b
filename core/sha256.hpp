#pragma once

#include <array>
#include <string_view>

namespace vorn::core {

using Sha256Digest = std::array<unsigned char, 32>;

// SHA-256 of the bytes, as the 32 raw digest bytes.
Sha256Digest sha256(std::string_view bytes);

}  // namespace vorn::core
