#pragma once

#include "core/error.hpp"

namespace vorn::core::platform {

// Runs the calling thread `steps` nice levels below where it runs now (a
// higher nice value, at most 19). Linux schedules each thread on its own,
// so the process's other threads keep their priority; lowering needs no
// privilege. For background work that must not take CPU time from the
// threads that answer.
Status lower_this_thread_priority(int steps);

}  // namespace vorn::core::platform
