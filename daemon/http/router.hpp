#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "daemon/http/http_exchange.hpp"

namespace vorn::daemon {

using Handler = std::function<asio::awaitable<Reply>(Exchange&)>;
// The reply of a handler that answers without waiting: such a handler need
// not be a coroutine itself, and the one it forwards to runs in its caller's
// frame rather than in one more of its own.
asio::awaitable<Reply> reply_now(Reply reply);
// Runs in front of a handler; calls `next` to go on, or answers itself.
using Middleware = std::function<asio::awaitable<Reply>(Exchange&, const Handler& next)>;

// Routes requests by whole path and method; a path segment written ":name"
// matches any one non-empty segment, and a last segment written "*" the
// rest of the path when it is not empty (the handler reads both from the
// path).
// Routers are built once, merged into one, and then only read while serving,
// from any thread.
class Router {
 public:
  // Serves `path` for one method; a GET route answers HEAD as well.
  Router& route(std::string path, http::verb method, Handler handler);
  // Serves `path` for every method, extension methods included.
  Router& route_any_method(std::string path, Handler handler);
  // Puts the middleware in front of the routes added so far, and only those;
  // it stays with them through `merge`.
  Router& layer(Middleware middleware);
  // Adds the other router's routes after this one's.
  Router& merge(Router other);
  // Answers requests whose path no route serves.
  Router& fallback(Handler handler);

  // The matching route's handler, run when awaited; 405 when the path is
  // served for other methods only, else the fallback (404 without one).
  asio::awaitable<Reply> dispatch(Exchange& exchange) const;

 private:
  struct Route {
    std::string path;
    std::optional<http::verb> method;  // none: any method
    Handler handler;
  };

  std::vector<Route> routes_;
  Handler fallback_;
};

}  // namespace vorn::daemon
