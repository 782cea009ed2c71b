#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/runtime/event_sink.hpp"

namespace vorn::desktop::shell {

// Where every event of the desktop goes: first to the pages (through the
// web half, once attached), then to the in-process listeners of that name.
// An event kept in process goes to the listeners only. Delivery runs on the
// main loop, in the order the events were emitted.
class EventHub final : public runtime::EventSink {
 public:
  using Listener = std::function<void(const nlohmann::json& payload)>;

  // Main thread; before the first event that should reach pages.
  void attach_pages(runtime::EventSink* pages) { pages_ = pages; }
  // Main thread.
  void listen(std::string event, Listener listener);
  // Main thread; before the first such event. No page ever receives `event`.
  void keep_in_process(std::string event);

  // Any thread.
  void emit(std::string_view event, nlohmann::json payload) override;

 private:
  void deliver(const std::string& event, const nlohmann::json& payload);

  runtime::EventSink* pages_ = nullptr;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners_;
  std::set<std::string, std::less<>> in_process_;
};

}  // namespace vorn::desktop::shell
