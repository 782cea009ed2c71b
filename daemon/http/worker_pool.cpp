/*
 * Runs a fixed set of I/O contexts, each on one thread, and delays their destruction while outside
 * work may still resume on them. The constructor makes contexts and work guards, start launches
 * the threads, and the destructor stops, joins and then waits for the ticket count to reach zero.
 * That count is shared by the whole process, so a live ticket holds up every pool's destructor.
 */
#include "daemon/http/worker_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>

namespace vorn::daemon {
namespace {

struct Tickets {
  std::mutex mutex;
  std::condition_variable released;
  std::size_t held = 0;
};

Tickets& tickets() {
  static Tickets all;
  return all;
}

}  // namespace

void WorkerPool::ResumeTicket::wait_for_all() {
  auto& all = tickets();
  std::unique_lock lock(all.mutex);
  all.released.wait(lock, [&] { return all.held == 0; });
}

WorkerPool::ResumeTicket::ResumeTicket() {
  std::lock_guard lock(tickets().mutex);
  ++tickets().held;
}

// Moving leaves the count alone: the new ticket stands in for the old one, whose destructor then
// does nothing.
WorkerPool::ResumeTicket::ResumeTicket(ResumeTicket&& other) noexcept { other.held_ = false; }

WorkerPool::ResumeTicket::~ResumeTicket() {
  if (!held_) return;
  auto& all = tickets();
  std::lock_guard lock(all.mutex);
  if (--all.held == 0) all.released.notify_all();
}

WorkerPool::WorkerPool(std::size_t count) {
  count = std::max<std::size_t>(count, 1);
  contexts_.reserve(count);
  guards_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A hint of 1: each context is run by exactly one thread.
    contexts_.push_back(std::make_unique<asio::io_context>(1));
    // Without the guard, run would return as soon as its context had no work; stop ends it in
    // spite of the guard.
    guards_.push_back(asio::make_work_guard(*contexts_.back()));
  }
}

WorkerPool::~WorkerPool() {
  stop();
  join();
  ResumeTicket::wait_for_all();
}

std::vector<asio::any_io_executor> WorkerPool::executors() const {
  std::vector<asio::any_io_executor> out;
  out.reserve(contexts_.size());
  for (const auto& context : contexts_) out.emplace_back(context->get_executor());
  return out;
}

core::Status WorkerPool::start() {
  try {
    for (auto& context : contexts_) threads_.emplace_back([io = context.get()] { io->run(); });
  } catch (const std::system_error& e) {
    // A thread failed to start, perhaps after others did, so those already running are stopped and
    // joined before the error is returned.
    stop();
    join();
    return core::fail(core::CoreError::other(std::string("cannot start the runtime: ") + e.what()));
  }
  return core::Status{};
}

void WorkerPool::stop() {
  for (auto& context : contexts_) context->stop();
}

void WorkerPool::join() {
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

std::size_t default_worker_count() {
  constexpr std::size_t kWorkers = 2;
  const std::size_t cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number is unknown; the clamp turns 0 into 1 and 8
  // into 2.
  return std::clamp<std::size_t>(cores, 1, kWorkers);
}

}  // namespace vorn::daemon
