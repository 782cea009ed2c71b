/*
 * Wraps handlers of several signatures as the router's `Handler`. Each adapter returns a coroutine
 * lambda that owns the state and a plain function pointer, takes the handler's input from the
 * `Exchange` and returns the response as the `Reply`. An id that cannot be read is answered here,
 * before the handler runs.
 */
#include "daemon/api/route_adapters.hpp"

#include "daemon/api/path_param.hpp"

namespace vorn::daemon::api {

Handler answer(DaemonState state, Response (*handler)(const DaemonState&)) {
  return [state = std::move(state), handler](Exchange&) -> asio::awaitable<Reply> { co_return handler(state); };
}

Handler answer_async(DaemonState state, asio::awaitable<Response> (*handler)(DaemonState)) {
  // The lambda is not mutable, so `state` is copied into each call and the captured one stays
  // intact for later requests.
  return [state = std::move(state), handler](Exchange&) -> asio::awaitable<Reply> { co_return co_await handler(state); };
}

Handler answer_object_body_async(
    DaemonState state, asio::awaitable<Response> (*handler)(DaemonState, std::expected<nlohmann::json, BodyRefusal>)) {
  return [state = std::move(state), handler](Exchange& exchange) -> asio::awaitable<Reply> {
    auto body = co_await read_json_object_body(exchange);
    // A refused body is passed on as well, so the handler has to test it.
    co_return co_await handler(state, std::move(body));
  };
}

Handler answer_id(DaemonState state, std::size_t segment, Response (*handler)(const DaemonState&, const std::string&)) {
  return [state = std::move(state), segment, handler](Exchange& exchange) -> asio::awaitable<Reply> {
    auto id = path_parameter(exchange.path(), segment);
    if (!id) co_return std::move(id.error());
    co_return handler(state, *id);
  };
}

Handler answer_id_async(DaemonState state, std::size_t segment,
                        asio::awaitable<Response> (*handler)(DaemonState, std::string)) {
  return [state = std::move(state), segment, handler](Exchange& exchange) -> asio::awaitable<Reply> {
    auto id = path_parameter(exchange.path(), segment);
    if (!id) co_return std::move(id.error());
    co_return co_await handler(state, std::move(*id));
  };
}

}  // namespace vorn::daemon::api
