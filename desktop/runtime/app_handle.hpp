#pragma once

#include <filesystem>

#include "desktop/runtime/event_sink.hpp"

namespace vorn::desktop::runtime {

// What command bodies, the tray and the updater may ask of the running
// application besides its windows (window_opener.hpp): its events, and the
// way out. The shell implements it; tests record the calls.
class AppHandle : public EventSink {
 public:
  // The ordinary way out: the exit handler runs (stopping a daemon this run
  // started), then the process ends with `code`. Any thread.
  virtual void exit(int code) = 0;
  // As exit, then releases the bus name and execs `program` with no
  // arguments. Any thread.
  virtual void restart(std::filesystem::path program) = 0;
};

}  // namespace vorn::desktop::runtime
