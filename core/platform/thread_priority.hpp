#pragma once

#include "core/error.hpp"

namespace vorn::core::platform {

// Marks the calling thread as batch work (SCHED_BATCH): when it wakes it
// does not preempt a running thread, so its bursts wait for the threads
// that answer, yet it keeps its full share of the CPU, so work that must
// finish (a stop's last writes) is never starved the way a higher nice
// value would starve it on a busy machine. Linux schedules each thread on
// its own; the other threads keep their policy. Needs no privilege.
Status run_this_thread_as_batch();

}  // namespace vorn::core::platform
