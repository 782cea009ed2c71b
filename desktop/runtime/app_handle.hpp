#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::desktop::runtime {

// What command bodies, the tray and the updater may ask of the running
// application besides its windows (window_opener.hpp). The shell implements
// it; tests record the calls.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends the event to every page, then to in-process listeners of that
  // name. Any thread; from a worker the event is queued to the main loop
  // ahead of anything the worker posts afterwards (such as its answer).
  virtual std::expected<void, std::string> emit(std::string_view event, nlohmann::json payload) = 0;

  // The ordinary way out: the exit handler runs (stopping a daemon this run
  // started), then the process ends with `code`. Any thread.
  virtual void exit(int code) = 0;
  // As exit, then releases the bus name and execs `program` with no
  // arguments. Any thread.
  virtual void restart(std::filesystem::path program) = 0;
};

}  // namespace vorn::desktop::runtime
