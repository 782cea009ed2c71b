/*
 * Replaces files by writing a temporary sibling and renaming it over the target, and cleans up
 * temporaries left by interrupted writes. A replacement creates the folder, removes leftovers of
 * the same target, picks the mode, writes and flushes the new file, and renames it last. The name
 * builder and the name checks share one marker and digit count, so they must change together.
 * Errors before the rename leave the old target as it was.
 */
#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "core/platform/descriptor_io.hpp"
#include "core/platform/random.hpp"
#include "core/platform/unique_fd.hpp"

namespace vorn::core {

using platform::UniqueFd;
using platform::write_all;

// Works from the deepest folder upwards: it recurses until it meets an existing one, then creates
// the missing levels on the way back. An empty path counts as present.
Status create_folders(const std::filesystem::path& folder, mode_t mode) {
  if (folder.empty()) return {};
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    // Something exists under this name but isn't a folder.
    return fail(CoreError::io_errno(ENOTDIR));
  }
  // The root is its own parent, so the inequality ends the recursion there.
  if (auto parent = folder.parent_path(); !parent.empty() && parent != folder) {
    if (auto made = create_folders(parent, mode); !made) return made;
  }
  // EEXIST is accepted because another process may have created the folder since the stat above.
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return fail(CoreError::io_errno(errno));
  return {};
}

namespace {

constexpr std::string_view kTempMarker = ".vorn-tmp.";
constexpr std::size_t kTempDigits = 16;
// Keeps the temporary name within the file-name limit for long targets.
constexpr std::size_t kTargetNameCap = 128;

bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The part of a temporary name before the random digits: "." + target name
// (capped) + ".vorn-tmp.".
std::string temp_prefix(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  // With the cap, the longest name is 1 + 128 + 10 + 16 = 155 bytes.
  if (name.size() > kTargetNameCap) name.resize(kTargetNameCap);
  return "." + name + std::string(kTempMarker);
}

std::string random_temp_name(const std::string& prefix) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t value = platform::random_u64();
  std::string digits(kTempDigits, '0');
  // Fills from the last digit backwards, four bits each, so 64 random bits give exactly 16 digits.
  // Leading zeros stay, which the length checks on these names rely on.
  for (std::size_t i = kTempDigits; i-- > 0; value >>= 4) digits[i] = kDigits[value & 0xf];
  return prefix + digits;
}

// Unlinks the regular files in `folder` whose names `matches` accepts.
template <typename Matches>
Status remove_matching_files(const std::filesystem::path& folder, Matches matches) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return ec == std::errc::no_such_file_or_directory ? Status{} : fail(CoreError::io_errno(ec.value()));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // symlink_status doesn't follow links, so a link or a folder with a matching name is left
    // alone.
    if (!matches(name) || it->symlink_status(ec).type() != std::filesystem::file_type::regular) continue;
    // ENOENT means another process removed the file first, which is the wanted result.
    if (::unlink(it->path().c_str()) != 0 && errno != ENOENT) return fail(CoreError::io_errno(errno));
  }
  if (ec) return fail(CoreError::io_errno(ec.value()));
  return {};
}

// Syncing the folder makes the rename itself durable. Failures are ignored, since the new content
// is already in place.
void flush_folder(const std::filesystem::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

mode_t mode_for(const std::filesystem::path& target, const AtomicWriteOptions& options) {
  if (options.force_mode) return options.new_file_mode;
  struct stat st {};
  // The mask drops the file type bits and keeps permissions with setuid, setgid and sticky:
  // 0100600 becomes 0600.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return options.new_file_mode;
}

}  // namespace

bool is_temp_file_name(std::string_view name) {
  // The shortest name is a dot, one character of the target name, the marker and the digits: 2 +
  // 10 + 16 = 28 bytes.
  if (name.size() < 2 + kTempMarker.size() + kTempDigits || name.front() != '.') return false;
  const std::string_view digits = name.substr(name.size() - kTempDigits);
  const std::string_view marker = name.substr(name.size() - kTempDigits - kTempMarker.size(), kTempMarker.size());
  return marker == kTempMarker && is_lower_hex(digits);
}

Status remove_stale_temp_files(const std::filesystem::path& folder, std::chrono::seconds min_age) {
  const std::time_t newest = std::time(nullptr) - static_cast<std::time_t>(min_age.count());
  return remove_matching_files(folder, [&](std::string_view name) {
    if (!is_temp_file_name(name)) return false;
    struct stat st {};
    // A file whose state can't be read is kept. With a minimum age of 60 and the time at 1000,
    // files modified at 940 or earlier go.
    return ::lstat((folder / std::string(name)).c_str(), &st) == 0 && st.st_mtime <= newest;
  });
}

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               const AtomicWriteOptions& options) {
  const std::filesystem::path folder = target.parent_path();
  // A bare file name such as "a.json" has an empty parent path and is refused here.
  if (folder.empty() || !target.has_filename()) return fail(CoreError::io_invalid_input(options.no_parent_text));
  if (auto made = create_folders(folder); !made) return made;

  const std::string prefix = temp_prefix(target);
  // Writes of one target are serialised by their owners, so a temporary file
  // of this target that exists now was left by a killed write. Tidying is
  // best effort: it never stops the write itself.
  (void)remove_matching_files(folder, [&](std::string_view name) {
    return name.starts_with(prefix) && name.size() == prefix.size() + kTempDigits &&
           is_lower_hex(name.substr(prefix.size()));
  });

  const mode_t mode = mode_for(target, options);
  std::filesystem::path temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 64; ++attempt) {
    temp = folder / random_temp_name(prefix);
    // O_EXCL makes the open fail if the name is taken, so an existing file is never overwritten.
    // Only that case draws a new name; other errors end the write.
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) break;
    if (errno != EEXIST) return fail(CoreError::io_errno(errno));
  }
  if (!fd) return fail(CoreError::io_errno(EEXIST));

  // The error is passed in ready-made, because close and unlink may change errno.
  auto discard = [&](CoreError error) {
    fd.reset();
    ::unlink(temp.c_str());
    return fail(std::move(error));
  };
  // The umask may have narrowed the mode given to open.
  if (::fchmod(fd.get(), mode) != 0) return discard(CoreError::io_errno(errno));
  if (auto written = write_all(fd.get(), bytes); !written) return discard(written.error());
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on incomplete content.
  if (options.flush_data && ::fsync(fd.get()) != 0) return discard(CoreError::io_errno(errno));
  fd.reset();
  if (::rename(temp.c_str(), target.c_str()) != 0) return discard(CoreError::io_errno(errno));
  if (options.flush_folder) flush_folder(folder);
  return {};
}

}  // namespace vorn::core
