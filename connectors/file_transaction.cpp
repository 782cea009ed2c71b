/*
 * Undoes writes to tool files by keeping each file's earlier state in memory. Each write first
 * records the path and only then replaces the file, and rollback walks the records backwards.
 * Commit and rollback both empty the list, which is what tells the destructor that nothing is left
 * to undo.
 */
#include "connectors/file_transaction.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/file_read.hpp"
#include "core/log.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {

FileTransaction::~FileTransaction() {
  if (entries_.empty()) return;
  // A destructor cannot return the failure, so it is logged.
  if (auto undone = rollback(); !undone) {
    log::error("vorn_connectors", "could not put a tool file back", {{"error", undone.error().message()}});
  }
}

core::Status FileTransaction::remember(const std::filesystem::path& path) {
  for (const Entry& e : entries_) {
    // Keeping the first record matters: a second one would hold the bytes this transaction wrote.
    // Paths are compared as spelled.
    if (e.path == path) return {};
  }
  struct stat st {};
  // lstat comes first because stat would follow the link and hide it.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Writing replaces the link itself; the file it points to is untouched.
    std::error_code ec;
    auto target = std::filesystem::read_symlink(path, ec);
    if (ec) return core::fail(core::CoreError::io(core::IoError::from_code(ec)));
    entries_.push_back({path, std::nullopt, 0, target.native()});
    return {};
  }
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means a parent in the path is not a folder, so the file is absent too.
    if (errno != ENOENT && errno != ENOTDIR) return core::fail(core::CoreError::io_errno(errno));
    entries_.push_back({path, std::nullopt, 0, std::nullopt});
    return {};
  }
  if (!S_ISREG(st.st_mode)) return {};  // folders are never written
  auto bytes = core::read_file_capped(path, SIZE_MAX - 1);
  if (!bytes) return core::fail(bytes.error());
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100600
  // becomes 0600.
  entries_.push_back({path, std::move(*bytes), st.st_mode & 07777, std::nullopt});
  return {};
}

std::vector<std::filesystem::path> FileTransaction::changed() const {
  std::vector<std::filesystem::path> paths;
  for (const Entry& e : entries_) {
    struct stat st {};
    bool same = false;
    if (e.link_target) {
      std::error_code ec;
      same = ::lstat(e.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
             std::filesystem::read_symlink(e.path, ec).native() == *e.link_target && !ec;
    } else if (!e.bytes) {
      same = ::lstat(e.path.c_str(), &st) != 0;
    } else {
      auto bytes = core::read_file_capped(e.path, SIZE_MAX - 1);
      // A file that can no longer be read counts as changed; a different mode alone does not.
      same = bytes && *bytes == *e.bytes;
    }
    if (!same) paths.push_back(e.path);
  }
  return paths;
}

core::Status FileTransaction::write(const std::filesystem::path& path, std::string_view bytes, mode_t new_file_mode) {
  // If the old state cannot be recorded, nothing is written, since it could not be put back.
  if (auto remembered = remember(path); !remembered) return remembered;
  return manifest::write_config_atomic(path, bytes, new_file_mode);
}

core::Status FileTransaction::write_secret(const std::filesystem::path& path, std::string_view bytes) {
  if (auto remembered = remember(path); !remembered) return remembered;
  return manifest::write_secret_config_atomic(path, bytes);
}

core::Status FileTransaction::rollback() {
  core::Status first_failure;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    core::Status undone;
    if (it->link_target) {
      ::unlink(it->path.c_str());
      // The result of unlink is not needed: if something is still at the path, symlink fails and
      // reports it.
      if (::symlink(it->link_target->c_str(), it->path.c_str()) != 0) {
        undone = core::fail(core::CoreError::io_errno(errno));
      }
    } else if (it->bytes) {
      // A connect may have made the file private; it gets its own mode back.
      undone = manifest::write_config_atomic_with_mode(it->path, *it->bytes, it->mode);
    } else if (::unlink(it->path.c_str()) != 0 && errno != ENOENT) {
      undone = core::fail(core::CoreError::io_errno(errno));
    }
    // A Status is true on success, so this keeps the first failure only.
    if (!undone && first_failure) first_failure = undone;
  }
  entries_.clear();
  return first_failure;
}

}  // namespace vorn::connectors
