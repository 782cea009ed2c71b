#include "daemon/proxy/data_plane_guard.hpp"
#include "core/ascii.hpp"

#include <algorithm>

namespace vorn::daemon {
namespace {

constexpr const char* kCrossOrigin = "cross-origin requests are not permitted on the Vorn data plane";
constexpr const char* kNotLoopback = "data-plane requests must target a loopback Host (127.0.0.1)";

bool is_visible_ascii_or_tab(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

// The host part of a Host value: inside the brackets, else before the first
// colon; what follows is ignored. None for an unclosed bracket.
std::optional<std::string_view> host_part(std::string_view value) {
  if (value.starts_with('[')) {
    const auto close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return value.substr(1, close - 1);
  }
  return value.substr(0, value.find(':'));
}

// A browser's request that a page made; "none" is one the user made
// (an address typed in), which carries no page's intent.
bool sent_by_a_page(const RequestHead& request) {
  const auto site = request.find("sec-fetch-site");
  return site != request.end() && site->value() != "none";
}

}  // namespace

std::optional<ProxyError> check_loopback_request(const RequestHead& request) {
  if (request.find(http::field::origin) != request.end() || sent_by_a_page(request)) {
    return ProxyError::forbidden(kCrossOrigin);
  }
  const auto host = request.find(http::field::host);
  if (host == request.end() || !is_visible_ascii_or_tab(host->value())) return ProxyError::forbidden(kNotLoopback);
  const auto name = host_part(core::trim_blanks(host->value()));
  if (name && (*name == "127.0.0.1" || *name == "localhost" || *name == "::1")) return std::nullopt;
  return ProxyError::forbidden(kNotLoopback);
}

Middleware data_plane_guard(std::shared_ptr<RequestCounters> counters) {
  return [counters = std::move(counters)](Exchange& exchange, const Handler& next) -> asio::awaitable<Reply> {
    if (auto refusal = check_loopback_request(exchange.request())) {
      counters->requests_total.fetch_add(1);
      counters->requests_err.fetch_add(1);
      return reply_now(refusal->into_response());
    }
    return next(exchange);
  };
}

}  // namespace vorn::daemon
