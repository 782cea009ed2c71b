/*
 * Picks the handler for a request by trying routes in the order they were added, so the first
 * match on path and method wins. dispatch remembers the methods of routes that matched by path
 * alone, which lets it answer 405 with an Allow header; without any it turns to the fallback or a
 * bare 404. Since layer wraps only the routes present when it is called, the order of route, layer
 * and merge calls decides what each middleware covers.
 */
#include "daemon/http/router.hpp"

#include <string_view>

namespace vorn::daemon {
namespace {

bool method_matches(const std::optional<http::verb>& wanted, http::verb actual) {
  if (!wanted) return true;
  return *wanted == actual || (*wanted == http::verb::get && actual == http::verb::head);
}

std::string allowed_methods(const std::vector<std::optional<http::verb>>& methods) {
  std::string out;
  for (const auto& m : methods) {
    if (!out.empty()) out += ", ";
    // A value is always present here: a route without a method matches every verb, so dispatch
    // returns its handler instead of collecting it.
    out += std::string_view(http::to_string(*m));
    if (*m == http::verb::get) out += ", HEAD";
  }
  return out;
}

// Whole-path match; a pattern segment ":name" matches any one non-empty
// segment, a last pattern segment "*" any non-empty rest.
bool path_matches(std::string_view pattern, std::string_view path) {
  // Compares one segment per pass and cuts both strings after the slash. For "/a/:id" and "/a/7"
  // the passes compare "" with "", "a" with "a", then ":id" takes "7" and both end together. "/a/"
  // fails because its last segment is empty.
  while (true) {
    if (pattern == "*") return !path.empty();
    const auto p_end = pattern.find('/');
    const auto s_end = path.find('/');
    const std::string_view p_seg = pattern.substr(0, p_end);
    const std::string_view s_seg = path.substr(0, s_end);
    const bool captures = p_seg.starts_with(':');
    if (captures ? s_seg.empty() : p_seg != s_seg) return false;
    if (p_end == std::string_view::npos || s_end == std::string_view::npos) {
      return p_end == std::string_view::npos && s_end == std::string_view::npos;
    }
    pattern.remove_prefix(p_end + 1);
    path.remove_prefix(s_end + 1);
  }
}

}  // namespace

Router& Router::route(std::string path, http::verb method, Handler handler) {
  routes_.push_back(Route{std::move(path), method, std::move(handler)});
  return *this;
}

Router& Router::route_any_method(std::string path, Handler handler) {
  routes_.push_back(Route{std::move(path), std::nullopt, std::move(handler)});
  return *this;
}

Router& Router::layer(Middleware middleware) {
  for (Route& r : routes_) {
    // Each call wraps the handler already in place, so the middleware added last runs first.
    r.handler = [middleware, inner = std::move(r.handler)](Exchange& ex) { return middleware(ex, inner); };
  }
  return *this;
}

Router& Router::merge(Router other) {
  for (Route& r : other.routes_) routes_.push_back(std::move(r));
  // This router's own fallback wins; the other's is taken only when none is set.
  if (!fallback_) fallback_ = std::move(other.fallback_);
  return *this;
}

Router& Router::fallback(Handler handler) {
  fallback_ = std::move(handler);
  return *this;
}

// The reply is a by-value parameter, so the coroutine frame owns it until it is awaited.
asio::awaitable<Reply> reply_now(Reply reply) { co_return reply; }

asio::awaitable<Reply> Router::dispatch(Exchange& exchange) const {
  const std::string_view path = exchange.path();
  const http::verb method = exchange.request().method();
  std::vector<std::optional<http::verb>> other_methods;
  for (const Route& r : routes_) {
    if (!path_matches(r.path, path)) continue;
    if (method_matches(r.method, method)) return r.handler(exchange);
    other_methods.push_back(r.method);
  }
  if (!other_methods.empty()) {
    Response res{http::status::method_not_allowed, 11};
    res.set(http::field::allow, allowed_methods(other_methods));
    return reply_now(std::move(res));
  }
  if (fallback_) return fallback_(exchange);
  return reply_now(Response{http::status::not_found, 11});
}

}  // namespace vorn::daemon
