#pragma once

#include <cstdint>
#include <string_view>

namespace vorn::core {

// SipHash-1-3 of the bytes with both 64-bit keys zero: a fast, stable
// fingerprint for change detection, not a keyed MAC.
std::uint64_t siphash13(std::string_view bytes);

}  // namespace vorn::core
