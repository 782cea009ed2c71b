/*
 * Provides the separate steps for building a folder beside another and exchanging the two. Each
 * step reports its errno as an error and leaves the cleaning up to its caller: a file whose
 * writing fails half-way stays on disk.
 */
#include "core/platform/folder_swap.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/platform/descriptor_io.hpp"
#include "core/platform/unique_fd.hpp"

namespace vorn::core::platform {

Result<std::filesystem::path> create_unique_folder(const std::filesystem::path& parent, std::string_view prefix) {
  // mkdtemp replaces the six X in place, so it needs a string of its own to write to.
  std::string pattern = (parent / prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return fail(CoreError::io_errno(errno));
  return std::filesystem::path(pattern);
}

Status write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return fail(CoreError::io_errno(errno));
  // The umask may have taken bits away.
  if (::fchmod(fd.get(), mode) != 0) return fail(CoreError::io_errno(errno));
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return fail(CoreError::io_errno(errno));
  // Closed by hand because close can still report a write error, which a destructor could not pass
  // on; release() first, so the descriptor is not closed twice.
  if (::close(fd.release()) != 0) return fail(CoreError::io_errno(errno));
  return {};
}

Status sync_folder(const std::filesystem::path& folder) {
  // Flushing a file does not flush its name in the folder; that takes an fsync of the folder
  // itself.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(CoreError::io_errno(errno));
  if (::fsync(fd.get()) != 0) return fail(CoreError::io_errno(errno));
  return {};
}

Status exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return fail(CoreError::io_errno(errno));
  }
  return {};
}

bool owned_by_current_user(const std::filesystem::path& path) {
  // lstat looks at a link itself, which then fails the type test below, whatever it points to.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) && st.st_uid == ::geteuid();
}

bool folder_writable(const std::filesystem::path& folder) {
  // access checks with the real ids, not the effective ones; changing names in a folder takes both
  // the write and the search right.
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace vorn::core::platform
