/*
 * Judges a folder by lstat and makes one with mkdir, then chmod. The fixed name is tried first and
 * checked whoever made it; a random name follows when the check fails.
 */
#include "core/platform/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/socket_token.hpp"

namespace vorn::core::platform {

bool is_private_folder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  // The mask takes in the set-id and sticky bits, so 01700 is refused just as 0750 is.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

Status create_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0) return fail(CoreError::io_errno(errno));
  // The umask may have taken bits away; put exactly 0700 in place.
  if (::chmod(folder.c_str(), 0700) != 0) return fail(CoreError::io_errno(errno));
  return {};
}

std::filesystem::path private_folder_in(const std::filesystem::path& parent, const std::string& name) {
  const auto fixed = parent / name;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing. The result is
  // dropped because the check below decides.
  if (!std::filesystem::exists(std::filesystem::symlink_status(fixed, ec))) (void)create_private_folder(fixed);
  if (is_private_folder(fixed)) return fixed;
  auto fresh = parent / (name + "-" + random_hex_token());
  (void)create_private_folder(fresh);
  return fresh;
}

}  // namespace vorn::core::platform
