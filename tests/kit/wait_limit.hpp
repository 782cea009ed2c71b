#pragma once

#include <chrono>

namespace vorn::testkit {

// How long a test waits for a process to start or end, a line, a window or
// a message before it gives up. Generous, so that a sanitizer build on a
// busy machine still makes it; every wait ends as soon as its event happens.
inline constexpr std::chrono::seconds kWaitLimit{60};

}  // namespace vorn::testkit
