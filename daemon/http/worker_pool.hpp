#pragma once

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/error.hpp"

namespace vorn::daemon {

namespace asio = boost::asio;

// The daemon's request workers: one I/O context per thread. A connection and
// the upstream transfer it starts live on one worker, so the hand-offs
// between them never wake another thread.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t count);
  // Stops the workers and waits for them.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t size() const { return contexts_.size(); }
  asio::io_context& context(std::size_t index) { return *contexts_[index]; }
  // One executor per worker, in order. Each runs its handlers one at a time.
  std::vector<asio::any_io_executor> executors() const;

  // Held by work that runs off the workers and then resumes on one of them
  // (the control API's blocking tasks). No pool is destroyed while a ticket
  // lives, so such work never resumes on a freed context.
  class ResumeTicket {
   public:
    ResumeTicket();
    ResumeTicket(ResumeTicket&& other) noexcept;
    ResumeTicket(const ResumeTicket&) = delete;
    ResumeTicket& operator=(const ResumeTicket&) = delete;
    ResumeTicket& operator=(ResumeTicket&&) = delete;
    ~ResumeTicket();

    // Returns once no ticket lives: what owns a context that such work may
    // resume on calls it before destroying that context.
    static void wait_for_all();

   private:
    bool held_ = true;
  };

  // Starts one thread per worker; the workers run until `stop`.
  core::Status start();
  // Makes every worker return; safe from any thread.
  void stop();
  void join();

 private:
  using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<WorkGuard> guards_;
  std::vector<std::thread> threads_;
};

// Workers for this machine: two, or one on a single core. A loopback proxy
// for one user's tools spends its time per request, not waiting; with a
// thread per core each thread wakes for nearly every event, and the sleeping
// and waking costs more CPU per request than the spread gains.
std::size_t default_worker_count();

}  // namespace vorn::daemon
