#pragma once

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "daemon/api/ipc_error.hpp"
#include "daemon/http/worker_pool.hpp"

namespace vorn::daemon::api {

// The pool that runs the control API's blocking work (files, the manifest,
// the tools' configuration), so no request worker waits on the disk.
asio::thread_pool& blocking_pool();

// A task for the blocking pool that keeps the workers' contexts alive until
// it is destroyed, along with the executor it resumes on. Members go in
// reverse order, so the body (and its executor) before the ticket.
template <class Body>
struct ResumingTask {
  WorkerPool::ResumeTicket ticket;
  Body body;
  void operator()() { body(); }
};

// Runs `work` on the blocking pool and resumes the caller on its own
// executor with the result. Work that throws becomes "internal" with
// "worker task failed: ". Work that the caller stops waiting for still runs to
// its end. Not a coroutine itself: the awaitable it returns holds the work.
//
// Hand it a named callable: g++ 12 destroys a lambda built as a temporary
// inside the co_await expression twice.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<std::expected<R, IpcError>> run_blocking(F work) {
  using Outcome = std::expected<R, IpcError>;
  auto start = [work = std::move(work)](auto handler) mutable {
    auto resume_on = asio::get_associated_executor(handler);
    auto body = [work = std::move(work), handler = std::move(handler), resume_on]() mutable {
      std::string failure;
      std::optional<Outcome> outcome;
      try {
        outcome.emplace(work());
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "unknown failure";
      }
      if (!outcome) outcome.emplace(std::unexpected(IpcError::internal(std::string(kWorkerFailedPrefix) + failure)));
      asio::dispatch(resume_on, [handler = std::move(handler), outcome = std::move(*outcome)]() mutable {
        std::move(handler)(std::move(outcome));
      });
    };
    asio::post(blocking_pool(), ResumingTask<decltype(body)>{WorkerPool::ResumeTicket{}, std::move(body)});
  };
  return asio::async_initiate<decltype(asio::use_awaitable), void(Outcome)>(std::move(start), asio::use_awaitable);
}

}  // namespace vorn::daemon::api
