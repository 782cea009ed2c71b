#include "desktop/auth/sign_in_link.hpp"

#include <gio/gio.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "core/api_key.hpp"
#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/percent_decode.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/handle.hpp"

namespace vorn::desktop::auth {
namespace {

constexpr std::string_view kTokenMark = "[redacted]";
constexpr std::string_view kErrorEvent = "vorn://error";
constexpr std::string_view kTokenReceivedEvent = "vorn://oauth-token-received";

using ipc::IpcError;

// Parsed back from text so that the payload is a JSON object, not a string holding JSON.
nlohmann::json error_payload(const IpcError& error) { return nlohmann::json::parse(ipc::to_json(error)); }

// The first failed check of a link, in the order the checks are made.
std::optional<IpcError> check(const ParsedLink& link) {
  if (link.scheme != "vorn") return IpcError::bad_request("unexpected scheme: " + link.scheme);
  if (link.action != "auth") return IpcError::bad_request("unsupported vorn:// action: " + link.action);
  if (!link.token || link.token->empty()) return IpcError::bad_request("vorn://auth missing or empty `token` query param");
  if (!core::is_valid_api_key_format(*link.token)) {
    return IpcError::bad_request("vorn://auth `token` is not a well-formed Vorn key");
  }
  if (!link.state || link.state->empty()) return IpcError::bad_request("vorn://auth missing or empty `state` query param");
  return std::nullopt;
}

// Whether a query pair's name is "token" as the link parser reads it: its
// relaxed parsing drops the ASCII white space inside a link.
bool names_token(std::string_view name) {
  // White space is dropped before decoding, so a raw line break inside "token" is ignored, while
  // escapes still count: "%74oken" is a match.
  std::string kept;
  for (const char c : name) {
    if (!g_ascii_isspace(c)) kept.push_back(c);
  }
  const auto decoded = core::form_pairs(kept);
  return !decoded.empty() && decoded.front().first == "token";
}

// Enough of the state to tell sign-ins apart in the log: "abcdef" gives "cdef", and up to four
// characters are given whole.
std::string state_tail(std::string_view state) {
  return std::string(state.size() < 5 ? state : state.substr(state.size() - 4));
}

// Runs in the spawned task after the key is stored, so a failure here is reported to the pages but
// leaves the key in the store.
void forward_token_to_daemon(const std::shared_ptr<KeyForwarder>& forwarder,
                             const std::shared_ptr<runtime::EventSink>& events, const std::string& key,
                             const std::string& state) {
  auto sent = forwarder->forward(key);
  if (!sent) {
    log::error(config::kDeepLinkLogTarget, "daemon POST /api/key failed", {{"err", sent.error().message}});
    events->emit(kErrorEvent, error_payload(sent.error()));
    return;
  }
  log::info(config::kDeepLinkLogTarget, "OAuth token forwarded to daemon — emitting OAUTH_TOKEN_RECEIVED",
            {{"state_tail", state_tail(state)}});
  // The key stays out of page JavaScript: the pages only need the state.
  events->emit(kTokenReceivedEvent, {{"state", state}});
}

}  // namespace

std::optional<ParsedLink> parse_link(const std::string& url) {
  // G_URI_FLAGS_ENCODED leaves the escapes in place; form_pairs decodes them after splitting, so
  // an escaped '&' cannot end a value early.
  const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_NON_DNS);
  const auto uri = glib::adopt(g_uri_parse(url.c_str(), flags, nullptr));
  // c_str() would end at an embedded zero byte and only the part before it would be parsed, so
  // such a link is refused.
  if (!uri || url.find('\0') != std::string::npos) return std::nullopt;
  ParsedLink link;
  link.scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  std::string_view action = host != nullptr ? host : "";
  if (action.empty()) {
    action = g_uri_get_path(uri.get());
    while (action.starts_with('/')) action.remove_prefix(1);
  }
  link.action = core::ascii_lower(action);
  const char* query = g_uri_get_query(uri.get());
  // When a name is repeated, its last value counts.
  for (auto& [name, value] : core::form_pairs(query != nullptr ? query : "")) {
    if (name == "token") link.token = std::move(value);
    if (name == "state") link.state = std::move(value);
  }
  return link;
}

std::vector<TextSpan> token_values(std::string_view url) {
  std::vector<TextSpan> values;
  const auto question = url.find('?');
  if (question == std::string_view::npos) return values;
  const auto end = std::min(url.find('#', question), url.size());
  for (std::size_t at = question + 1; at <= end;) {
    const auto amp = std::min(url.find('&', at), end);
    const std::string_view pair = url.substr(at, amp - at);
    const auto eq = pair.find('=');
    if (names_token(pair.substr(0, eq))) {
      values.push_back(eq == std::string_view::npos ? TextSpan{amp, 0} : TextSpan{at + eq + 1, amp - at - eq - 1});
    }
    at = amp + 1;
  }
  return values;
}

std::string redact_link(std::string_view url) {
  std::string out;
  std::size_t copied = 0;
  for (const TextSpan& value : token_values(url)) {
    out.append(url.substr(copied, value.offset - copied));
    // A pair without '=' is given one.
    if (url[value.offset - 1] != '=') out.push_back('=');
    out.append(kTokenMark);
    copied = value.offset + value.length;
  }
  out.append(url.substr(copied));
  return out;
}

void SignInLinks::handle_open_url(const std::vector<std::string>& urls) {
  std::vector<ParsedLink> links;
  for (const std::string& url : urls) {
    auto link = parse_link(url);
    // Nothing has been acted on yet, so one URL that cannot be parsed drops the whole batch
    // without an event.
    if (!link) return;
    links.push_back(std::move(*link));
  }
  // The redacted copies are built only when debug logging will use them.
  if (log::enabled(log::Level::Debug, config::kDeepLinkLogTarget)) {
    nlohmann::json redacted = nlohmann::json::array();
    for (const std::string& url : urls) redacted.push_back(redact_link(url));
    log::debug(config::kDeepLinkLogTarget, "deep-link on_open_url", {{"urls", redacted.dump()}});
  }
  for (std::size_t i = 0; i < urls.size(); ++i) handle_link(urls[i], links[i]);
}

void SignInLinks::handle_link(const std::string& url, const ParsedLink& link) {
  if (auto refused = check(link)) {
    log::warn(config::kDeepLinkLogTarget, "deep-link rejected", {{"url", redact_link(url)}, {"err", refused->message}});
    emit_error(*refused);
    return;
  }
  // Must come before the write: a link that answers no pending sign-in may not replace the stored
  // key.
  if (!settings_.flow->take_if_matches(*link.state)) {
    log::warn(config::kDeepLinkLogTarget,
              "deep-link rejected: no matching pending sign-in (CSRF state mismatch or expired)");
    emit_error(IpcError::bad_request("sign-in state did not match a pending request; start sign-in from the Vorn app"));
    return;
  }
  if (auto stored = settings_.keys->write_api_key(*link.token); !stored) {
    emit_error(IpcError::internal("keychain write failed: " + stored.error().message()));
    return;
  }
  // The task captures its own copies, not `this` or `link`, since it may run after this call has
  // returned.
  settings_.spawn([forwarder = settings_.forwarder, events = settings_.events, key = *link.token,
                   state = *link.state] { forward_token_to_daemon(forwarder, events, key, state); });
}

void SignInLinks::emit_error(const IpcError& error) { settings_.events->emit(kErrorEvent, error_payload(error)); }

}  // namespace vorn::desktop::auth
