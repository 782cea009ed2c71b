/*
 * Opens both ends with one pipe2 call, so another thread's fork and exec cannot inherit them
 * before close-on-exec is set.
 */
#include "core/platform/pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vorn::core::platform {

Result<Pipe> Pipe::open() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(CoreError::io_errno(errno));
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

}  // namespace vorn::core::platform
