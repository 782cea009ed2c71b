#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/auth/api_key_store.hpp"
#include "desktop/auth/auth_flow.hpp"
#include "desktop/runtime/event_sink.hpp"
#include "ipc/ipc_error.hpp"

namespace vorn::desktop::auth {

// Hands a key to the daemon (POST /api/key) and reports its refusal, which
// the pages receive as "vorn://error" {"code","message"}.
class KeyForwarder {
 public:
  virtual ~KeyForwarder() = default;
  virtual std::expected<void, ipc::IpcError> forward(std::string_view key) = 0;
};

// What the sign-in reads of a "vorn:" link.
struct ParsedLink {
  std::string scheme;
  std::string action;  // ASCII lower case
  std::optional<std::string> token;
  std::optional<std::string> state;
};

// Nothing when the text is not a URL.
std::optional<ParsedLink> parse_link(const std::string& url);

// A stretch of a text: its first byte and its length.
struct TextSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Where the value of each `token` parameter of the link's query lies, as the
// link parser reads the names; for a pair without '=', the empty stretch at
// its end.
std::vector<TextSpan> token_values(std::string_view url);

// The link with the value of every `token` parameter replaced, for logs.
std::string redact_link(std::string_view url);

// Receives the "vorn://auth" links that reach this instance and completes
// the pending sign-in they match.
class SignInLinks {
 public:
  struct Settings {
    AuthFlow* flow = nullptr;
    const ApiKeyStore* keys = nullptr;
    std::shared_ptr<runtime::EventSink> events;
    std::shared_ptr<KeyForwarder> forwarder;
    // Runs the key forward off the calling thread.
    std::function<void(std::function<void()>)> spawn;
  };

  explicit SignInLinks(Settings settings) : settings_(std::move(settings)) {}

  void handle_open_url(const std::vector<std::string>& urls);

 private:
  void handle_link(const std::string& url, const ParsedLink& link);
  void emit_error(const ipc::IpcError& error);

  Settings settings_;
};

}  // namespace vorn::desktop::auth
