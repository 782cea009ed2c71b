/*
 * Overwrites in place; offset + count must stay within the argument, or its neighbours change.
 */
#include "core/platform/argument_scrub.hpp"

#include <cstring>

namespace vorn::core::platform {

void scrub_argument(char* argument, std::size_t offset, std::size_t count) {
  std::memset(argument + offset, 'x', count);
}

}  // namespace vorn::core::platform
