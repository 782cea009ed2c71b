/*
 * Runs each task on a detached thread, reusing idle ones and starting another when too few are
 * free. The queue, the counts and the stop flag live in one block behind a mutex, which every
 * worker co-owns, so a worker can finish its task after the runner is gone.
 */
#include "desktop/runtime/task_runner.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vorn::desktop::runtime {

struct TaskRunner::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  std::size_t idle = 0;
  std::size_t workers = 0;
  bool stopping = false;
};

TaskRunner::TaskRunner() : shared_(std::make_shared<Shared>()) {}

TaskRunner::~TaskRunner() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  shared_->queue.clear();
  shared_->wake.notify_all();
}

void TaskRunner::spawn(std::function<void()> task) {
  std::unique_lock lock(shared_->mutex);
  shared_->queue.push_back(std::move(task));
  // Idle workers not yet woken by earlier spawns take queued tasks first.
  if (shared_->idle >= shared_->queue.size()) {
    // With one idle worker, a first spawn sees 1 >= 1 and wakes it; a second one, before that
    // worker has run, sees 1 < 2 and starts a thread.
    shared_->wake.notify_one();
    return;
  }
  ++shared_->workers;
  lock.unlock();
  std::thread([shared = shared_] { work(shared); }).detach();
}

std::size_t TaskRunner::workers() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->workers;
}

std::size_t TaskRunner::idle_workers() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->idle;
}

void TaskRunner::work(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    // Not seen by others when a task is already queued: the wait then returns without releasing
    // the lock.
    ++shared->idle;
    shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
    --shared->idle;
    if (shared->stopping) return;
    auto task = std::move(shared->queue.front());
    shared->queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // captures die on the worker, before it waits again
    lock.lock();
  }
}

}  // namespace vorn::desktop::runtime
