#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "daemon/http/worker_pool.hpp"

namespace vorn::daemon::api::testing {

// Runs the coroutine to its end on an io_context of its own. The context is
// kept running while the coroutine waits on work elsewhere (the blocking
// pool).
template <class T>
T run_awaitable(boost::asio::awaitable<T> work) {
  boost::asio::io_context io;
  auto running = boost::asio::make_work_guard(io);
  std::optional<T> result;
  std::exception_ptr failure;
  boost::asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) result.emplace(std::move(value));
    running.reset();
  });
  io.run();
  // Blocking work that resumed the coroutine may still hold `io`'s executor.
  WorkerPool::ResumeTicket::wait_for_all();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace vorn::daemon::api::testing
