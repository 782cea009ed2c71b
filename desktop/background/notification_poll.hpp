#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "desktop/client/ipc_client.hpp"
#include "desktop/runtime/event_sink.hpp"
#include "desktop/runtime/task_runner.hpp"
#include "desktop/background/scheduler.hpp"

namespace vorn::desktop::background {

// Asks the daemon for its unread notifications every 30 s on a fixed
// schedule (the first pass 30 s after start) and emits kNotificationPushed
// once per id and run of the desktop. Ticks missed through an overrun are
// made up one after another; the monotonic clock stands still in suspend,
// so a resume brings no burst.
//
// The fetch runs on the runner; the ids seen and the emits stay on the main
// loop.
class NotificationPoll : public std::enable_shared_from_this<NotificationPoll> {
 public:
  static constexpr std::chrono::milliseconds kPeriod{30'000};

  // `events`, `scheduler` and `runner` must outlive the poll.
  NotificationPoll(client::IpcClient ipc, runtime::EventSink& events, Scheduler& scheduler,
                   runtime::TaskRunner& runner);

  // Main thread.
  void start();

 private:
  void schedule_next();
  void tick();
  void pass(const client::IpcResult<std::vector<ipc::NotificationEntry>>& listed);

  client::IpcClient ipc_;
  runtime::EventSink& events_;
  Scheduler& scheduler_;
  runtime::TaskRunner& runner_;
  // Every id emitted during this run; never pruned.
  std::set<std::string> pushed_ids_;
  std::chrono::steady_clock::time_point next_tick_;
  std::unique_ptr<ScheduledCall> pending_;
};

}  // namespace vorn::desktop::background
