#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::desktop::runtime {

// Window failures carry the platform's text; the commands answer them as
// "window: {text}".
using WindowResult = std::expected<void, std::string>;

// What command bodies, the tray and the updater may ask of the running
// application. The shell implements it; tests record the calls.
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

  // Window operations; main thread only.
  virtual WindowResult open_shell(std::string_view view) = 0;
  // Succeeds without opening anything while another opening is under way.
  virtual WindowResult open_wizard_window() = 0;
  virtual WindowResult close_wizard() = 0;
  virtual WindowResult open_logs() = 0;
  virtual WindowResult open_diagnostics() = 0;
  virtual WindowResult open_routing_inspector() = 0;
  virtual WindowResult open_drift_window(std::string_view tool_id) = 0;
};

}  // namespace vorn::desktop::runtime
