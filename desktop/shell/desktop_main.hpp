#pragma once

#include <expected>
#include <functional>
#include <string>

#include "desktop/shell/app_context.hpp"

namespace vorn::desktop::shell {

struct StartupOptions {
  // Builds the application context on its own thread. Default: the pages
  // compiled into the program.
  std::function<std::expected<AppContext, std::string>()> build_context;
};

// The program: logging, the daemon client and shared states, the context
// built on a thread with an 8 MiB stack, then the application until it
// ends. Once the application ran, the process ends with its exit code (0
// after a quit or a hand-over, 101 after a fatal error) without running
// destructors; returns 101 only when it fails before that (its line on
// standard error).
int desktop_main(int argc, char** argv, StartupOptions options = {});

}  // namespace vorn::desktop::shell
