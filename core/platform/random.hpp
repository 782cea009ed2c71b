#pragma once

#include <cstdint>
#include <span>

namespace vorn::core::platform {

// Fills the buffer from the operating system's random source. The source is
// not expected to fail; if it does, the process stops with a message.
void fill_random(std::span<unsigned char> out);

std::uint32_t random_u32();
std::uint64_t random_u64();

}  // namespace vorn::core::platform
