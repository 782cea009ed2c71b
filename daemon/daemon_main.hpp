#pragma once

#include "daemon/daemon_run.hpp"

namespace vorn::daemon {

// The program: command line, logging, store, listener, socket token, state,
// then serving until SIGINT or SIGTERM. Returns the exit status: 0 after
// help, version or an orderly shutdown, 2 after a usage error, 1 after
// "Error: ..." on standard error.
int daemon_main(int argc, char** argv, ControlApiBuilder control_api);

}  // namespace vorn::daemon
