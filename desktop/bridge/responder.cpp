/*
 * Uses the reply function itself as the sign that an answer is still owed: the first answer takes
 * it out, and later calls find it empty and do nothing. The destructor and move assignment reject
 * what is still open. The reply text is built on the calling thread, and only its delivery is
 * handed to the main context.
 */
#include "desktop/bridge/responder.hpp"

#include <utility>

#include "core/log.hpp"
#include "desktop/bridge/reply_envelope.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/main_context.hpp"

namespace vorn::desktop::bridge {

Responder::Responder(std::string cmd, ReplyFn reply, GMainContext* main_context)
    : cmd_(std::move(cmd)), reply_(std::move(reply)), main_context_(main_context) {}

// Empties the source with exchange, since a moved-from std::function may keep its target, and the
// source's destructor would then answer a second time.
Responder::Responder(Responder&& other) noexcept
    : cmd_(std::move(other.cmd_)), reply_(std::exchange(other.reply_, nullptr)), main_context_(other.main_context_) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // Must come first: the old command is still owed its answer, and the text needs the old cmd_.
    drop_unanswered();
    cmd_ = std::move(other.cmd_);
    reply_ = std::exchange(other.reply_, nullptr);
    main_context_ = other.main_context_;
  }
  return *this;
}

Responder::~Responder() { drop_unanswered(); }

void Responder::drop_unanswered() {
  if (pending()) reject("command " + cmd_ + " ended without an answer");
}

void Responder::resolve(const nlohmann::json& value) {
  if (pending()) answer(ok_reply(value));
}

void Responder::resolve_text(std::string_view json_text) {
  if (pending()) answer(ok_reply_text(json_text));
}

void Responder::reject(const nlohmann::json& error) {
  if (pending()) answer(error_reply(error));
}

void Responder::answer(std::string text) {
  // The closure owns all it needs, so the responder may be destroyed before it runs.
  glib::invoke_on(main_context_,
                  [reply = std::exchange(reply_, nullptr), text = std::move(text), cmd = cmd_]() mutable {
                    log::debug(config::kBridgeLogTarget, "bridge answer", {{"name", cmd}});
                    reply(std::move(text));
                  });
}

}  // namespace vorn::desktop::bridge
