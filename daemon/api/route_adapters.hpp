#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "daemon/api/json_body.hpp"
#include "daemon/api/query.hpp"
#include "daemon/http/router.hpp"
#include "daemon/state/daemon_state.hpp"

namespace vorn::daemon::api {

// Adapters from a handler's own signature to the router's: each hands the
// handler its copy of the state and the input its route reads. A route that
// takes no input ignores any query and body.

Handler answer(DaemonState state, Response (*handler)(const DaemonState&));
// For handlers that hand their work to the blocking pool.
Handler answer_async(DaemonState state, asio::awaitable<Response> (*handler)(DaemonState));

// The query is read first; a query that does not fit is answered with the
// plain-text 400 and the handler does not run.
template <class Query>
Handler answer_query(DaemonState state, Response (*handler)(const DaemonState&, const Query&)) {
  return [state = std::move(state), handler](Exchange& exchange) -> asio::awaitable<Reply> {
    auto query = read_query<Query>(exchange.query().value_or(""));
    if (!query) co_return query_refusal_response(query.error());
    co_return handler(state, *query);
  };
}

template <class Query>
Handler answer_query_async(DaemonState state, asio::awaitable<Response> (*handler)(DaemonState, Query)) {
  return [state = std::move(state), handler](Exchange& exchange) -> asio::awaitable<Reply> {
    auto query = read_query<Query>(exchange.query().value_or(""));
    if (!query) co_return query_refusal_response(query.error());
    co_return co_await handler(state, std::move(*query));
  };
}

// The handler receives the outcome of reading its JSON body, refusal
// included, and answers a refusal itself.
template <class Body>
Handler answer_body(DaemonState state,
                    Response (*handler)(const DaemonState&, const std::expected<Body, BodyRefusal>&)) {
  return [state = std::move(state), handler](Exchange& exchange) -> asio::awaitable<Reply> {
    auto body = co_await read_json_body<Body>(exchange);
    co_return handler(state, body);
  };
}

template <class Body>
Handler answer_body_async(DaemonState state,
                          asio::awaitable<Response> (*handler)(DaemonState, std::expected<Body, BodyRefusal>)) {
  return [state = std::move(state), handler](Exchange& exchange) -> asio::awaitable<Reply> {
    auto body = co_await read_json_body<Body>(exchange);
    co_return co_await handler(state, std::move(body));
  };
}

// For a body whose members the handler checks by name (read_json_object_body).
Handler answer_object_body_async(
    DaemonState state, asio::awaitable<Response> (*handler)(DaemonState, std::expected<nlohmann::json, BodyRefusal>));

// `segment` is the position of ":id" in the path ("/api/x/:id/y" has it at
// 2). An id that does not decode is answered "Invalid URL: " in plain text.
Handler answer_id(DaemonState state, std::size_t segment, Response (*handler)(const DaemonState&, const std::string&));
Handler answer_id_async(DaemonState state, std::size_t segment,
                        asio::awaitable<Response> (*handler)(DaemonState, std::string));

}  // namespace vorn::daemon::api
