#include "desktop/shell/event_hub.hpp"

#include "desktop/glib/main_context.hpp"

namespace vorn::desktop::shell {

void EventHub::listen(std::string event, Listener listener) { listeners_[std::move(event)].push_back(std::move(listener)); }

void EventHub::keep_in_process(std::string event) { in_process_.insert(std::move(event)); }

void EventHub::emit(std::string_view event, nlohmann::json payload) {
  // From a worker it is queued to the main loop, ahead of whatever that
  // worker posts afterwards.
  glib::invoke_on(nullptr,
                  [this, event = std::string(event), payload = std::move(payload)] { deliver(event, payload); });
}

void EventHub::deliver(const std::string& event, const nlohmann::json& payload) {
  if (pages_ != nullptr && !in_process_.contains(event)) pages_->emit(event, payload);
  const auto found = listeners_.find(event);
  if (found == listeners_.end()) return;
  for (const Listener& listener : found->second) listener(payload);
}

}  // namespace vorn::desktop::shell
