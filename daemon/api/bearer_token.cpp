/*
 * Lets a request through to the next handler when the token in its Authorization header equals the
 * state's IPC token, and answers it with an error otherwise. The middleware finds the header, cuts
 * the token out of its value and compares the two. A missing or malformed header becomes an empty
 * token, so it goes through the same comparison as a wrong one.
 */
#include "daemon/api/bearer_token.hpp"

#include "core/ascii.hpp"
#include "core/token_compare.hpp"
#include "daemon/api/ipc_error.hpp"

namespace vorn::daemon::api {
namespace {

bool is_header_text(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// Of these, just space and tab can occur in `presented_token`, which has already refused values
// with control bytes.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_bearer(std::string_view scheme) { return core::ascii_iequals(scheme, "bearer"); }

std::string_view trim_ascii_space(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view presented_token(std::optional<std::string_view> authorization) {
  if (!authorization || !is_header_text(*authorization)) return {};
  const std::string_view value = *authorization;
  std::size_t space = 0;
  while (space < value.size() && !is_ascii_space(value[space])) ++space;
  if (space == value.size() || !is_bearer(value.substr(0, space))) return {};
  // "Bearer  abc " splits at index 6, and the rest is trimmed to "abc". The result is a view into
  // the header's value and must not outlive the request.
  return trim_ascii_space(value.substr(space + 1));
}

bool carries_ipc_token(const RequestHead& request, std::string_view ipc_token) {
  std::optional<std::string_view> authorization;
  if (const auto it = request.find(http::field::authorization); it != request.end()) authorization = it->value();
  return core::tokens_equal(presented_token(authorization), ipc_token);
}

Middleware require_ipc_token(DaemonState state) {
  // The closure owns its copy of the state, since it runs after this function has returned.
  return [state = std::move(state)](Exchange& exchange, const Handler& next) -> asio::awaitable<Reply> {
    if (!carries_ipc_token(exchange.request(), *state.ipc_token)) {
      co_return into_response(IpcError{IpcErrorCode::Unauthorized, std::string(kUnauthorizedMessage)});
    }
    co_return co_await next(exchange);
  };
}

}  // namespace vorn::daemon::api
