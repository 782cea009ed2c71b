#pragma once

#include <cstdint>
#include <optional>

#include "core/error.hpp"

namespace vorn::core::platform {

// The process's limits on open files: the soft one in force and the hard
// one it may be raised to.
struct OpenFileLimit {
  std::uint64_t soft = 0;
  std::uint64_t hard = 0;
};

// The limits in force now; none when they cannot be read.
std::optional<OpenFileLimit> open_file_limit();

// Raises the soft limit to the hard one, as servers do (the usual soft limit
// of 1024 is a guard for programs that use select(), which the daemon does
// not); returns the limits before. Call once at start.
Result<OpenFileLimit> raise_open_file_limit();

}  // namespace vorn::core::platform
