#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorn::desktop::auth {

// Where sign-in events go: every page of the desktop.
class EventSink {
 public:
  virtual ~EventSink() = default;

  // Emits the event with its payload (JSON text); the error's text when the
  // emit fails.
  virtual std::expected<void, std::string> emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace vorn::desktop::auth
