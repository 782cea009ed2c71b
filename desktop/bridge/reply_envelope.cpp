#include "desktop/bridge/reply_envelope.hpp"

#include "core/utf8.hpp"

namespace vorn::desktop::bridge {
namespace {

std::string dump(const nlohmann::json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

std::string ok_reply(const nlohmann::json& value) { return dump({{"ok", true}, {"value", value}}); }

std::string ok_reply_text(std::string_view value_json) {
  // Bad bytes can only sit inside strings, so replacing them keeps the text JSON.
  std::string reply = R"({"ok":true,"value":)";
  core::append_utf8_lossy(reply, value_json);
  reply += '}';
  return reply;
}

std::string error_reply(const nlohmann::json& error) { return dump({{"ok", false}, {"error", error}}); }

nlohmann::json ipc_error_value(std::string_view code, std::string_view message) {
  return {{"code", code}, {"message", message}};
}

}  // namespace vorn::desktop::bridge
