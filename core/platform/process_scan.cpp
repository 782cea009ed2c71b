#include "core/platform/process_scan.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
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

}  // namespace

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
