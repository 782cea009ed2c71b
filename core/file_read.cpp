/*
 * Opens and reads files so that a path naming something else cannot stall or flood the caller. The
 * reader gets its descriptor from the opener, which has already refused whatever is not a regular
 * file. Both hand failures back as a CoreError, and the descriptor's owner closes it on each way
 * out.
 */
#include "core/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/platform/unique_fd.hpp"

namespace vorn::core {

// The kind is checked before the first read.
Result<platform::UniqueFd> open_regular_file(const std::filesystem::path& path, FinalLink link) {
  const int no_follow = link == FinalLink::Refuse ? O_NOFOLLOW : 0;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | no_follow));
  if (!fd) {
    // Under O_NOFOLLOW, ELOOP is how the open reports a link; without the flag it stays a plain
    // system error.
    if (errno == ELOOP && no_follow != 0) {
      return fail(CoreError::io_invalid_input("a symbolic link, not a regular file"));
    }
    return fail(CoreError::io_errno(errno));
  }
  // Asking the descriptor, not the path, means the file checked is the file read, even if the path
  // is replaced meanwhile.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(CoreError::io_errno(errno));
  if (S_ISDIR(info.st_mode)) return fail(CoreError::io_errno(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(CoreError::io_invalid_input("not a regular file"));
  // Reads of a regular file then behave as they always did.
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return fail(CoreError::io_errno(errno));
  }
  return fd;
}

Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t cap, FinalLink link) {
  auto opened = open_regular_file(path, link);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const platform::UniqueFd& fd = *opened;
  std::string data;
  // The extra byte tells a file of exactly `cap` bytes from a longer one.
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
