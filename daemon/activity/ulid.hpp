#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/time_format.hpp"

namespace vorn::daemon {

// A ULID in its 26-character Crockford base-32 text form: the 48-bit
// millisecond time stamp of `now`, then 80 bits from the system random source;
// within one millisecond each id is the one before plus one.
std::string new_ulid(core::UtcTime now);

// The text form of a ULID made of the given time stamp and random bits; the
// deterministic core of `new_ulid`.
std::string format_ulid(std::uint64_t unix_millis, std::span<const unsigned char, 10> random);

}  // namespace vorn::daemon
