#include "core/platform/owned_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vorn::core::platform {

OwnedPath inspect_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return OwnedPath{.exists = true,
                   .folder = S_ISDIR(st.st_mode),
                   .regular_file = S_ISREG(st.st_mode),
                   .own = st.st_uid == ::geteuid(),
                   .owner = st.st_uid,
                   .mode = static_cast<mode_t>(st.st_mode & 07777)};
}

Status set_own_mode(const std::filesystem::path& path, mode_t mode) {
  const OwnedPath found = inspect_path(path);
  if (!found.exists) return fail(CoreError::io_errno(ENOENT));
  if (!found.own || !(found.folder || found.regular_file)) return fail(CoreError::io_errno(EPERM));
  if (found.mode == mode) return {};
  // Checked above, changed here: only the user can swap entries of a
  // folder that is theirs alone, which the state folder is made first.
  if (::chmod(path.c_str(), mode) != 0) return fail(CoreError::io_errno(errno));
  return {};
}

}  // namespace vorn::core::platform
