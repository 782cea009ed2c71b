#pragma once

namespace vorn::core::platform {

// Makes blocks of 256 KiB and more (request bodies of megabytes) go back to
// the system as soon as they are freed. glibc maps such blocks at first but
// raises its threshold to the size of each mapped block freed, so after one
// large upload the next ones come from the heap, and a burst of them leaves
// the process holding that memory for good. Smaller blocks are not affected.
// Call once at start, before the threads.
void return_large_blocks_on_free();

}  // namespace vorn::core::platform
