#pragma once

#include "core/error.hpp"
#include "core/platform/unique_fd.hpp"

namespace vorn::core::platform {

// A pipe: what is written to its writing end is read from its reading end.
// Both ends close on exec: a spawner hands one on by name.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;

  static Result<Pipe> open();
};

}  // namespace vorn::core::platform
