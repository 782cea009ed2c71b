#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/unique_fd.hpp"

namespace vorn::core {

using platform::UniqueFd;

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::io_errno(errno));
    }
    if (n == 0) return fail(CoreError::io(IoError::from_code(std::make_error_code(std::errc::io_error))));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status create_folders(const std::filesystem::path& folder, mode_t mode) {
  if (folder.empty()) return {};
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(CoreError::io_errno(ENOTDIR));
  }
  if (auto parent = folder.parent_path(); !parent.empty() && parent != folder) {
    if (auto made = create_folders(parent, mode); !made) return made;
  }
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return fail(CoreError::io_errno(errno));
  return {};
}

namespace {

void flush_folder(const std::filesystem::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

mode_t mode_for(const std::filesystem::path& target, const AtomicWriteOptions& options) {
  if (options.force_mode) return options.new_file_mode;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return options.new_file_mode;
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               const AtomicWriteOptions& options) {
  const std::filesystem::path folder = target.parent_path();
  if (folder.empty() || !target.has_filename()) return fail(CoreError::io_invalid_input(options.no_parent_text));
  if (auto made = create_folders(folder); !made) return made;

  const mode_t mode = mode_for(target, options);
  std::filesystem::path temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 64; ++attempt) {
    temp = folder / options.temp_name();
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) break;
    if (errno != EEXIST || !options.retry_taken_names) return fail(CoreError::io_errno(errno));
  }
  if (!fd) return fail(CoreError::io_errno(EEXIST));

  auto discard = [&](CoreError error) {
    fd.reset();
    ::unlink(temp.c_str());
    return fail(std::move(error));
  };
  // The umask may have narrowed the mode given to open.
  if (::fchmod(fd.get(), mode) != 0) return discard(CoreError::io_errno(errno));
  if (auto written = write_all(fd.get(), bytes); !written) return discard(written.error());
  if (options.flush_data && ::fsync(fd.get()) != 0) return discard(CoreError::io_errno(errno));
  fd.reset();
  if (::rename(temp.c_str(), target.c_str()) != 0) return discard(CoreError::io_errno(errno));
  if (options.flush_folder) flush_folder(folder);
  return {};
}

}  // namespace vorn::core
