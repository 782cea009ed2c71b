#pragma once

#include <chrono>

namespace vorn::testkit {

// Waits until the descriptor has something to read; false once the deadline
// has passed.
bool readable_before(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace vorn::testkit
