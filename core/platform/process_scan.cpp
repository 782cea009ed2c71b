#include "core/platform/process_scan.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "core/ascii.hpp"

namespace vorn::core::platform {
namespace {

namespace fs = std::filesystem;

bool is_process_folder_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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
  std::ifstream in(process / "comm", std::ios::binary);
  std::string name;
  if (!in || !std::getline(in, name)) return std::nullopt;
  return name;
}

// The parent's pid in a process's "stat": the second field after the
// command name, which ends at the last ')' (a name may hold one itself).
std::optional<pid_t> parent_from_stat(const fs::path& process) {
  std::ifstream in(process / "stat", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  long long parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return static_cast<pid_t>(parent);
}

}  // namespace

std::vector<pid_t> child_processes(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!is_process_folder_name(name)) continue;
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    if (parent_from_stat(it->path()) == parent) children.push_back(pid);
  }
  return children;
}

bool ProcFsProcessTable::has_executable(std::string_view name) const {
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    if (!is_process_folder_name(entry.path().filename().native())) continue;
    auto found = name_from_exe_link(entry.path());
    if (!found) found = name_from_comm(entry.path());
    if (found && ascii_iequals(*found, name)) return true;
  }
  return false;
}

}  // namespace vorn::core::platform
