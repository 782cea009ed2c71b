#pragma once

#include <chrono>
#include <functional>

#include "tests/kit/wait_limit.hpp"

namespace vorn::testkit {

// Iterates the default main context until `done` holds; false after
// `limit`, so a broken page fails the test instead of hanging it.
bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = kWaitLimit);

// Lets pending replies, scripts and loads settle.
void settle(std::chrono::milliseconds span = std::chrono::milliseconds(300));

}  // namespace vorn::testkit
