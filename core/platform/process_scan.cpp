/*
 * Answers questions about running processes by walking the numbered folders under a proc root.
 * Processes come and go during a walk, so an entry that cannot be read is passed over and the walk
 * goes on, while an error in listing the root ends it with what was found so far. The results are
 * therefore a snapshot that may be out of date on return.
 */
#include "core/platform/process_scan.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "core/ascii.hpp"
#include "core/file_read.hpp"

namespace vorn::core::platform {
namespace {

namespace fs = std::filesystem;

// A "stat" line is a few hundred bytes; "comm" at most 16.
constexpr std::size_t kProcTextCap = 64 * 1024;

bool is_process_folder_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes the last part of the link's target. The kernel appends the suffix once the program's file
// has been unlinked, as an update does, so "tool (deleted)" gives "tool".
std::optional<std::string> name_from_exe_link(const fs::path& process) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(process / "exe", ec);
  if (ec) return std::nullopt;
  std::string name = target.filename().native();
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
  return name;
}

std::optional<std::string> name_from_comm(const fs::path& process) {
  auto text = read_file_capped(process / "comm", kProcTextCap);
  if (!text || text->empty()) return std::nullopt;
  // Drops the closing newline; without one, find gives npos and the whole text is kept.
  return text->substr(0, text->find('\n'));
}

std::vector<std::string> stat_fields_of(const fs::path& process) {
  // A process that ends between the listing and the read fails the read
  // (ESRCH): it is gone, so it has no fields.
  auto text = read_file_capped(process / "stat", kProcTextCap);
  if (!text) return {};
  // The command name ends at the last ')': a name may hold one itself.
  const std::size_t close = text->rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(text->substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(std::move(field));
  return fields;
}

// The fields start after the command name, so "42 (a) b) S 7 ..." yields "S", "7" and the parent
// is fields[1], 7. The number must use up the whole field.
std::optional<pid_t> parent_of(const fs::path& process) {
  const auto fields = stat_fields_of(process);
  if (fields.size() < 2) return std::nullopt;
  pid_t parent = 0;
  const std::string& text = fields[1];
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parent);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return parent;
}

}  // namespace

std::vector<pid_t> child_processes(pid_t parent, const fs::path& proc_root) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (fs::directory_iterator it(proc_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!is_process_folder_name(name)) continue;
    pid_t pid = 0;
    // A name of digits too large for pid_t is skipped here.
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    // An empty optional equals no pid, so a process whose stat could not be read is left out.
    if (parent_of(it->path()) == parent) children.push_back(pid);
  }
  return children;
}

std::optional<pid_t> process_holding_socket(unsigned long inode, const fs::path& proc_root) {
  // The text of a socket's link under fd: inode 512 reads "socket:[512]".
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::error_code ec;
  for (fs::directory_iterator it(proc_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    pid_t pid = 0;
    if (!is_process_folder_name(name) || std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) {
      continue;
    }
    // Kept apart from ec: an fd folder closed to us, or of a process that just ended, stops this
    // inner loop and not the outer walk.
    std::error_code unreadable;
    for (fs::directory_iterator fd(it->path() / "fd", unreadable), last; !unreadable && fd != last;
         fd.increment(unreadable)) {
      std::error_code gone;
      // A descriptor closed since the listing gives an empty path, which matches nothing. The
      // first holder found is returned, though several processes may share the socket.
      if (fs::read_symlink(fd->path(), gone).native() == wanted) return pid;
    }
  }
  return std::nullopt;
}

bool ProcFsProcessTable::has_executable(std::string_view name) const {
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    if (!is_process_folder_name(entry.path().filename().native())) continue;
    auto found = name_from_exe_link(entry.path());
    // Used when the exe link cannot be read, as for another user's process. The kernel cuts a
    // program's comm to 15 characters, so a longer name does not match this way.
    if (!found) found = name_from_comm(entry.path());
    if (found && ascii_iequals(*found, name)) return true;
  }
  return false;
}

}  // namespace vorn::core::platform
