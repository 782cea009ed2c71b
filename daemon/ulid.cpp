#include "daemon/ulid.hpp"

#include <array>
#include <cstddef>
#include <chrono>

#include "core/platform/random.hpp"

namespace vorn::daemon {
namespace {

constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

}  // namespace

std::string format_ulid(std::uint64_t unix_millis, std::span<const unsigned char, 10> random) {
  // 128 bits, 48 of time and 80 of randomness, written most significant
  // first as 26 digits of 5 bits (the first digit holds only 3).
  unsigned __int128 value = unix_millis & ((std::uint64_t{1} << 48) - 1);
  for (unsigned char b : random) value = (value << 8) | b;
  std::string out(26, '0');
  for (int digit = 25; digit >= 0; --digit) {
    out[static_cast<std::size_t>(digit)] = kCrockford[static_cast<unsigned>(value & 31u)];
    value >>= 5;
  }
  return out;
}

std::string new_ulid(core::UtcTime now) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::array<unsigned char, 10> random{};
  core::platform::fill_random(random);
  return format_ulid(static_cast<std::uint64_t>(millis < 0 ? 0 : millis), random);
}

}  // namespace vorn::daemon
