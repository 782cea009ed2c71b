/*
 * Pastes one event into script text as a JSON object literal; invalid UTF-8 in it becomes
 * replacement characters instead of throwing.
 */
#include "desktop/bridge/dispatch_script.hpp"

namespace vorn::desktop::bridge {

std::string dispatch_script(std::string_view event, const nlohmann::json& payload) {
  const nlohmann::json record = {{"event", event}, {"payload", payload}};
  return "window.__vornBridge._dispatch(" +
         record.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
}

}  // namespace vorn::desktop::bridge
