#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vorn::desktop::bridge {

// The script that hands one event to a page's bridge:
// window.__vornBridge._dispatch({"event":NAME,"payload":…}). The record is
// written as ASCII-only JSON, so no payload text can end the call early.
std::string dispatch_script(std::string_view event, const nlohmann::json& payload);

}  // namespace vorn::desktop::bridge
