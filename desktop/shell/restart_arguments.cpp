/*
 * Sorts a daemon's command line into arguments to keep and option names to report, in one pass
 * that skips the program's name.
 */
#include "desktop/shell/restart_arguments.hpp"

#include <string_view>

namespace vorn::desktop::shell {
namespace {

constexpr std::string_view kKeyOption = "--api-key";
constexpr std::string_view kBackgroundOption = "--daemonize";

// "--name" alone or as "--name=value".
bool is_option(std::string_view argument, std::string_view name) {
  // The "=" check keeps longer names apart: "--api-key=x" matches "--api-key", but
  // "--api-key-file" does not.
  return argument == name || (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=');
}

}  // namespace

RestartArguments restart_arguments(std::span<const std::string> command_line) {
  RestartArguments out;
  bool options_ended = false;
  for (std::size_t i = 1; i < command_line.size(); ++i) {
    const std::string& argument = command_line[i];
    // With the key option last, the extra step only ends the loop.
    if (!options_ended && is_option(argument, kKeyOption)) {
      // Its value is the next argument unless given with "=".
      if (argument == kKeyOption) ++i;
      out.left_out.emplace_back(kKeyOption);
    } else if (!options_ended && is_option(argument, kBackgroundOption)) {
      out.left_out.emplace_back(kBackgroundOption);
    } else {
      // The "--" itself is kept, and so is everything after it, even text that looks like one of
      // these options.
      options_ended = options_ended || argument == "--";
      out.kept.push_back(argument);
    }
  }
  return out;
}

}  // namespace vorn::desktop::shell
