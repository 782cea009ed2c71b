#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vorn::desktop::bridge {

// The reply text a page's promise receives: {"ok":true,"value":…} or
// {"ok":false,"error":…}. Invalid UTF-8 in a value is replaced, never thrown.
std::string ok_reply(const nlohmann::json& value);
// As ok_reply, for a value already written as JSON text.
std::string ok_reply_text(std::string_view value_json);
std::string error_reply(const nlohmann::json& error);

// How a daemon error reaches a page: the record {code, message}. Plain text
// errors (the bridge's and the dispatcher's refusals) are passed as strings.
nlohmann::json ipc_error_value(std::string_view code, std::string_view message);

}  // namespace vorn::desktop::bridge
