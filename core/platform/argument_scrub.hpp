#pragma once

#include <cstddef>

namespace vorn::core::platform {

// Overwrites `count` bytes of one of the process's own arguments, from
// `offset`, with 'x'. The vector main() receives is the memory that
// /proc/<pid>/cmdline shows every local user, so a secret read from it is
// overwritten there once read; the argument keeps its length.
void scrub_argument(char* argument, std::size_t offset, std::size_t count);

}  // namespace vorn::core::platform
