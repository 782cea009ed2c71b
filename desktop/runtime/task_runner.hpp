#pragma once

#include <functional>
#include <memory>

namespace vorn::desktop::runtime {

// Runs blocking work (daemon calls, the keyring, files, downloads) off the
// main loop. A task never waits for a free worker: when every worker is busy,
// another one starts, so a 300 s call never holds up a page's 2 s poll.
// Idle workers stay for the next task.
class TaskRunner {
 public:
  TaskRunner();
  // Tasks not yet started are dropped; running ones finish on their own
  // threads, which outlive the runner without touching it.
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Any thread.
  void spawn(std::function<void()> task);

  // Workers started so far, and those waiting for a task (for tests).
  std::size_t workers() const;
  std::size_t idle_workers() const;

 private:
  struct Shared;
  static void work(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace vorn::desktop::runtime
