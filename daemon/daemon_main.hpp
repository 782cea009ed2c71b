#pragma once

#include "daemon/daemon_run.hpp"

namespace vorn::daemon {

// Blocking work on the state before anything is served. The control API
// is a library built on this one, so the program hands it in too.
using StartStep = void (*)(const DaemonState&);

// The program: command line, logging, store, listener, socket token, state,
// the start step, then serving until SIGINT or SIGTERM. Returns the exit
// status: 0 after help, version or an orderly shutdown, 2 after a usage
// error, 1 after "Error: ..." on standard error.
int daemon_main(int argc, char** argv, ControlApiBuilder control_api, StartStep at_start = nullptr);

}  // namespace vorn::daemon
