#pragma once

#include <span>
#include <string>
#include <vector>

namespace vorn::desktop::shell {

// The arguments a daemon found running is started again with, read from
// its command line when it was found.
struct RestartArguments {
  // Its arguments after the program's name, less those below.
  std::vector<std::string> kept;
  // What was left out, each option by its name ("--api-key", "--daemonize"),
  // so the log can say why.
  std::vector<std::string> left_out;
};

// The found daemon's command line (its program's name first) as the
// desktop starts it again: every argument as it was, except the key, which
// the daemon overwrote in its command line once read and the desktop hands
// over a descriptor instead, and --daemonize, since the desktop keeps the
// daemon running itself.
RestartArguments restart_arguments(std::span<const std::string> command_line);

}  // namespace vorn::desktop::shell
