#include "core/file_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/platform/unique_fd.hpp"

namespace vorn::core {

Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t cap) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(CoreError::io_errno(errno));
  std::string data;
  const std::size_t limit = cap + 1;
  char buffer[64 * 1024];
  while (data.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - data.size());
    ssize_t n = ::read(fd.get(), buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::io_errno(errno));
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  if (data.size() > cap) {
    return fail(CoreError::config_parse(
        path, fmt::format("file exceeds the {}-byte cap; treating as corrupt rather than loading it whole", cap)));
  }
  return data;
}

}  // namespace vorn::core
