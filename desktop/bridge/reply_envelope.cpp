#include "desktop/bridge/reply_envelope.hpp"

namespace vorn::desktop::bridge {
namespace {

std::string dump(const nlohmann::json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

std::string ok_reply(const nlohmann::json& value) { return dump({{"ok", true}, {"value", value}}); }

std::string error_reply(const nlohmann::json& error) { return dump({{"ok", false}, {"error", error}}); }

nlohmann::json ipc_error_value(std::string_view code, std::string_view message) {
  return {{"code", code}, {"message", message}};
}

}  // namespace vorn::desktop::bridge
