/*
 * Answers a health probe with a fixed text; reaching the handler is the whole check.
 */
#include "daemon/http/healthz.hpp"

namespace vorn::daemon {

Router healthz_router() {
  Router router;
  router.route("/healthz", http::verb::get, [](Exchange&) -> asio::awaitable<Reply> {
    co_return make_response(http::status::ok, "ok", "text/plain; charset=utf-8");
  });
  return router;
}

}  // namespace vorn::daemon
