// Hands arbitrary bytes to the page bridge as one message from a page. The
// first byte picks the page's address, the window's label and whether the
// view has a window. Every message must get exactly one reply, at once: a
// JSON envelope that refuses what is not a well-formed message, refuses
// every foreign page, and gives a command's arguments back unchanged.
#include <glib.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/bridge/message_core.hpp"
#include "desktop/bridge/reply_envelope.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using namespace vorn::desktop::bridge;
using vorn::fuzz::check;

// "echo" answers with its arguments, "fail" with a daemon error, "drop"
// never answers; anything else is unknown.
class EchoSink final : public CommandSink {
 public:
  bool invoke(std::string_view, std::string_view cmd, nlohmann::json args, Responder&& responder) override {
    if (cmd == "echo") {
      responder.resolve(std::move(args));
    } else if (cmd == "fail") {
      responder.reject(ipc_error_value("drift", "config changed"));
    } else if (cmd == "drop") {
      Responder dropped = std::move(responder);
    } else {
      return false;
    }
    return true;
  }
};

class StillWindow final : public WindowOps {
 public:
  void close() override {}
  void minimize() override {}
  void toggle_maximize() override {}
  bool start_dragging() override { return false; }
};

constexpr std::string_view kPages[] = {"vorn-ui://app/shell/index.html", "vorn-ui://app/", "vorn-ui://apple/x",
                                       "https://example.com/", ""};
constexpr std::string_view kLabels[] = {"shell", "popover", "settings", "shell-2", ""};

bool is_own(std::string_view page) { return page.starts_with("vorn-ui://app/"); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  spdlog::set_level(spdlog::level::off);
  // The fuzzing thread is the main thread: replies are delivered at once.
  check(g_main_context_acquire(g_main_context_default()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view page = kPages[data[0] % std::size(kPages)];
  const std::string_view label = kLabels[data[0] / std::size(kPages) % std::size(kLabels)];
  const bool has_window = (data[0] & 0x80) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  EchoSink sink;
  StillWindow window;
  MessageCore core(sink);
  ViewState view{std::string(label), {}, has_window ? &window : nullptr};
  std::vector<std::string> replies;
  core.handle(view, page, text, [&](std::string reply) { replies.push_back(std::move(reply)); });
  check(replies.size() == 1);

  const auto reply = nlohmann::json::parse(replies.front(), nullptr, false);
  check(reply.is_object() && reply.size() == 2 && reply.contains("ok") && reply["ok"].is_boolean());
  const bool ok = reply["ok"].get<bool>();
  check(reply.contains(ok ? "value" : "error"));

  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) {
    check(reply == nlohmann::json{{"ok", false}, {"error", "malformed bridge message"}});
    return 0;
  }
  if (ok) check(is_own(page));
  const auto kind = message.find("kind");
  const auto cmd = message.find("cmd");
  const auto args = message.find("args");
  if (ok && kind != message.end() && *kind == "invoke" && cmd != message.end() && *cmd == "echo") {
    // Compared as text: a number too large for a double reads back as null.
    const nlohmann::json given = args == message.end() || args->is_null() ? nlohmann::json::object() : *args;
    check(reply["value"].dump() == given.dump());
  }
  return 0;
}
