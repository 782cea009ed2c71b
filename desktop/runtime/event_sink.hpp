#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace vorn::desktop::runtime {

// Where the desktop's events go: every page, then the in-process listeners
// of that name (the shell's event hub). Any thread; from a worker the event
// is queued to the main loop ahead of anything the worker posts afterwards
// (such as its answer).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, nlohmann::json payload) = 0;
};

}  // namespace vorn::desktop::runtime
