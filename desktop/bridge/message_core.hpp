#pragma once

// The desktop half of the page bridge protocol (bridge.js is the page half).
//
// A page posts one JSON text to the script-message handler "vornBridge":
//   {"kind":"invoke","cmd":NAME,"args":{…}}  a desktop command; args may be
//                                           left out and then count as {}
//   {"kind":"op","op":NAME,"args":{…}}       a bridge operation: listen and
//                                           unlisten {"event"}, close,
//                                           minimize, toggle_maximize,
//                                           start_dragging, get_version
// and receives the reply text {"ok":true,"value":…} or {"ok":false,"error":…}.
// An error is {code, message} for a daemon error and plain text otherwise.
//
// Every message is checked, in this order: at most 16 MiB; a JSON object of
// one of the two kinds, nested at most 128 levels deep; the view shows a page of vorn-ui://app (commands
// included: a foreign page gets no bridge.js but can still post); for an
// operation, the window grants of the view's label. Refusal texts:
//   "bridge message too large", "malformed bridge message",
//   "{name} refused: the page is not from vorn-ui://app",
//   "{op} is not allowed in window {label}", "command {cmd} not found",
//   "command {cmd} ended without an answer".

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "desktop/bridge/command_sink.hpp"
#include "desktop/bridge/responder.hpp"
#include "desktop/bridge/window_ops.hpp"

namespace vorn::desktop::bridge {

inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;

// What the bridge keeps per view.
struct ViewState {
  std::string label;
  std::set<std::string, std::less<>> listening;  // event names; cleared on each committed load
  WindowOps* window = nullptr;                    // none while the view has no window
};

class MessageCore {
 public:
  explicit MessageCore(CommandSink& sink, GMainContext* main_context = nullptr)
      : sink_(sink), main_context_(main_context) {}

  // Handles one message of `view`, whose current address is `view_uri`. On
  // the main thread; `reply` runs exactly once, also on the main thread.
  void handle(ViewState& view, std::string_view view_uri, std::string_view text, ReplyFn reply);

 private:
  void run_operation(ViewState& view, const std::string& op, const nlohmann::json& args, Responder& responder);

  CommandSink& sink_;
  GMainContext* main_context_;
};

// True when `uri` is a page of our own origin, vorn-ui://app/.
bool is_own_page(std::string_view uri);

}  // namespace vorn::desktop::bridge
