#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/record_writer.hpp"

namespace vorn::desktop::runtime {

// What the desktop makes of the daemon it keeps running, as the pages get
// it (the Diagnostics page shows "the service keeps stopping").
struct ServiceReport {
  enum class State {
    // Not kept running: none could be started or found at start, or another
    // account holds the port.
    NotWatched,
    Running,
    // It ended unasked; it is started again after a wait.
    StartingAgain,
    // It ended too often in a short time; only the user starts it again.
    KeepsStopping,
  };
  State state = State::NotWatched;
  // Its ends unasked within the last stretch the desktop counts.
  std::size_t recent_ends = 0;
  // The last lines the daemons the desktop started wrote, oldest first.
  std::vector<std::string> last_lines;
};

// Sent to the pages whenever the report changes, with the report.
inline constexpr std::string_view kServiceStateEvent = "vorn://service-state";

// {"state": "not_watched" | "running" | "starting_again" | "keeps_stopping",
//  "recent_ends": n, "last_lines": [text, …]}
void write_record(ipc::RecordWriter& out, const ServiceReport& report);

// The daemon as the desktop keeps it running: the shell's supervisor
// (shell/daemon_supervisor.hpp) implements it; tests fake it. Main thread
// only.
class DaemonService {
 public:
  virtual ~DaemonService() = default;
  virtual ServiceReport report() const = 0;
  // The user's "Start again" after the desktop gave up on it: the count
  // starts afresh and the daemon is started at once. Nothing while it runs.
  virtual void start_again() = 0;
};

}  // namespace vorn::desktop::runtime
