#pragma once

#include <glib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace vorn::desktop::bridge {

// Delivers one reply text to the page; called once, on the main thread.
using ReplyFn = std::function<void(std::string reply_text)>;

// The one answer to one command. It may be moved to any thread and answered
// there; the reply is carried back to the main thread. Answering twice keeps
// the first answer. Dropped unanswered, it rejects with
// "command {cmd} ended without an answer", so a page never waits forever.
class Responder {
 public:
  Responder(std::string cmd, ReplyFn reply, GMainContext* main_context = nullptr);
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(const nlohmann::json& value);
  // `json_text` is one JSON value written elsewhere (a record keeps its
  // member order and number forms); not parsed again.
  void resolve_text(std::string_view json_text);
  // `error` as the page should see it: text, or ipc_error_value(code, message).
  void reject(const nlohmann::json& error);

  bool pending() const { return static_cast<bool>(reply_); }
  const std::string& command() const { return cmd_; }

 private:
  void answer(std::string text);
  void drop_unanswered();

  std::string cmd_;
  ReplyFn reply_;
  GMainContext* main_context_;
};

}  // namespace vorn::desktop::bridge
