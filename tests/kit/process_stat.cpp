/*
 * Reads a process's state from Linux's /proc, cutting the stat line after the command name so that
 * the state letter comes first for the liveness check.
 */
#include "tests/kit/process_stat.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

namespace vorn::testkit {

std::vector<std::string> process_stat_fields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The command name, in parentheses, may hold a ')' itself.
  const auto name_end = line.rfind(')');
  // A file that cannot be opened reads as an empty line and ends here.
  if (name_end == std::string::npos) return {};
  std::istringstream rest(line.substr(name_end + 1));
  return {std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
}

bool process_running(pid_t pid) {
  const auto fields = process_stat_fields(pid);
  return !fields.empty() && fields[0] != "Z" && fields[0] != "X";
}

}  // namespace vorn::testkit
