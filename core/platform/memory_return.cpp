#include "core/platform/memory_return.hpp"

#include <malloc.h>

namespace vorn::core::platform {

void return_large_blocks_on_free() {
  // Setting the threshold fixes it: glibc no longer moves it.
  constexpr int kMappedFrom = 256 * 1024;
  mallopt(M_MMAP_THRESHOLD, kMappedFrom);
}

}  // namespace vorn::core::platform
