/*
 * Reads and changes RLIMIT_NOFILE, which holds for the whole process; a failed call leaves the
 * limits as they were.
 */
#include "core/platform/open_file_limit.hpp"

#include <sys/resource.h>

#include <cerrno>

namespace vorn::core::platform {

std::optional<OpenFileLimit> open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  return OpenFileLimit{limit.rlim_cur, limit.rlim_max};
}

Result<OpenFileLimit> raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(CoreError::io_errno(errno));
  const OpenFileLimit before{limit.rlim_cur, limit.rlim_max};
  // Nothing to raise. With 1024 and 4096, the soft limit becomes 4096 and {1024, 4096} is
  // returned.
  if (limit.rlim_cur == limit.rlim_max) return before;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(CoreError::io_errno(errno));
  return before;
}

}  // namespace vorn::core::platform
