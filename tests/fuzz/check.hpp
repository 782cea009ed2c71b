#pragma once

#include <cstdlib>

namespace vorn::fuzz {

// Ends the run as a crash, so that the fuzzer keeps the input, when a
// property of the code under test does not hold.
inline void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace vorn::fuzz
