#pragma once

#include <string>
#include <string_view>

namespace vorn::core {

// Bytes as valid UTF-8: each maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Length of the longest prefix of at most `limit` bytes that does not end
// inside a multi-byte sequence.
std::size_t utf8_floor(std::string_view bytes, std::size_t limit);

}  // namespace vorn::core
