/*
 * Takes a page's raw text through size, shape and origin checks, then offers a command to the sink
 * or runs an operation on the view. A refusal returns at once and goes out through a Responder, as
 * do the results. The sink may answer a command later, while an operation settles its responder
 * before handle returns.
 */
#include "desktop/bridge/message_core.hpp"

#include <optional>

#include "core/json_reader.hpp"
#include "core/log.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/config/window_grants.hpp"

namespace vorn::desktop::bridge {
namespace {

constexpr std::string_view kMalformed = "malformed bridge message";

struct Message {
  std::string kind;  // "invoke" or "op"
  std::string name;  // the command or the operation
  nlohmann::json args;
};

// Returns nullopt for any text that breaks the protocol, so handle needs one refusal for all of
// them. Args left out or null become {}, while an array or a number there is refused.
std::optional<Message> parse_message(std::string_view text) {
  // The shared reader stops at 128 levels: arguments nested deeper would
  // overflow the stack wherever they are copied, compared or written.
  auto read = core::parse_json(text, core::DuplicateMembers::LastWins);
  if (!read || !read->is_object()) return std::nullopt;
  nlohmann::json& parsed = *read;
  const auto kind = parsed.find("kind");
  if (kind == parsed.end() || !kind->is_string()) return std::nullopt;
  Message message{kind->get<std::string>(), {}, nlohmann::json::object()};
  // The name sits under a key that depends on the kind: {"kind":"op","op":"close"} gives "close".
  // Another kind has no key and ends the parse.
  const char* name_key = message.kind == "invoke" ? "cmd" : message.kind == "op" ? "op" : nullptr;
  if (name_key == nullptr) return std::nullopt;
  const auto name = parsed.find(name_key);
  if (name == parsed.end() || !name->is_string()) return std::nullopt;
  message.name = name->get<std::string>();
  if (const auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
    if (!args->is_object()) return std::nullopt;
    message.args = std::move(*args);
  }
  return message;
}

std::optional<std::string> event_argument(const nlohmann::json& args) {
  const auto event = args.find("event");
  if (event == args.end() || !event->is_string() || event->get_ref<const std::string&>().empty()) return std::nullopt;
  return event->get<std::string>();
}

}  // namespace

bool is_own_page(std::string_view uri) {
  return uri.starts_with(config::kPageOrigin) && uri.substr(config::kPageOrigin.size()).starts_with('/');
}

void MessageCore::handle(ViewState& view, std::string_view view_uri, std::string_view text, ReplyFn reply) {
  if (text.size() > kMaxMessageBytes) {
    Responder("", std::move(reply), main_context_).reject("bridge message too large");
    return;
  }
  auto message = parse_message(text);
  if (!message) {
    Responder("", std::move(reply), main_context_).reject(kMalformed);
    return;
  }
  Responder responder(message->name, std::move(reply), main_context_);
  log::debug(config::kBridgeLogTarget, "bridge message",
             {{"kind", message->kind}, {"name", message->name}, {"label", view.label}});
  if (!is_own_page(view_uri)) {
    // The arguments may hold anything the foreign page chose; only the name is logged.
    log::warn(config::kBridgeLogTarget, "bridge call refused: page is not ours",
              {{"kind", message->kind}, {"name", message->name}, {"label", view.label}});
    responder.reject(message->name + " refused: the page is not from " + std::string(config::kPageOrigin));
    return;
  }
  if (message->kind == "invoke") {
    // std::move only offers the responder: a sink that declines leaves it pending here, and one
    // that moved from it leaves it empty, so no second answer is given.
    if (!sink_.invoke(view.label, message->name, std::move(message->args), std::move(responder)) &&
        responder.pending()) {
      responder.reject("command " + message->name + " not found");
    }
    return;
  }
  // Only operations are checked against the grants here; for commands the sink gets the label.
  if (!config::operation_allowed(message->name, view.label)) {
    responder.reject(message->name + " is not allowed in window " + view.label);
    return;
  }
  run_operation(view, message->name, message->args, responder);
}

void MessageCore::run_operation(ViewState& view, const std::string& op, const nlohmann::json& args,
                                Responder& responder) {
  if (op == "listen" || op == "unlisten") {
    auto event = event_argument(args);
    if (!event) return responder.reject(op + " needs an event name");
    if (op == "listen") {
      // Names form a set: listening twice counts once, and one unlisten ends it.
      view.listening.insert(*event);
    } else {
      view.listening.erase(*event);
    }
    return responder.resolve(nullptr);
  }
  // Answered ahead of the window check, as it needs no window.
  if (op == "get_version") return responder.resolve(std::string(config::kVersionText));
  if (view.window == nullptr) return responder.reject(op + ": the view has no window");
  if (op == "close") {
    view.window->close();
  } else if (op == "minimize") {
    view.window->minimize();
  } else if (op == "toggle_maximize") {
    view.window->toggle_maximize();
  } else if (op == "start_dragging") {
    if (!view.window->start_dragging()) return responder.reject("start_dragging: the primary button is not held");
  } else {
    // Reached by an operation the grants allow but this chain doesn't know.
    return responder.reject(op + " is not allowed in window " + view.label);
  }
  responder.resolve(nullptr);
}

}  // namespace vorn::desktop::bridge
