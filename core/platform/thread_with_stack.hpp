#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/error.hpp"

namespace vorn::core::platform {

// Runs `work` on a new thread with a stack of `stack_bytes` and the given
// name (at most 15 bytes are kept), and waits for it. Fails with the
// system's error when the thread cannot be made.
Status run_on_own_thread(std::size_t stack_bytes, const std::string& name, std::function<void()> work);

}  // namespace vorn::core::platform
