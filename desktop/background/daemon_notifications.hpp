#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/background/notification_display.hpp"
#include "desktop/background/scheduler.hpp"
#include "desktop/client/ipc_client.hpp"
#include "desktop/runtime/event_sink.hpp"
#include "desktop/runtime/task_runner.hpp"

namespace vorn::desktop::background {

// The daemon's notifications as the system's: the poll emits each new one
// as kNotificationPushed, and the listener of that event shows it and
// acknowledges it. Main thread; lives as long as the program.
class DaemonNotifications {
 public:
  using Listen = std::function<void(std::string event, std::function<void(const nlohmann::json&)> listener)>;

  struct Needs {
    runtime::EventSink& events;
    runtime::TaskRunner& runner;
    Scheduler& scheduler;
    client::IpcClient ipc;
    // Shows the entries.
    NotificationDisplay& display;
    // Attaches an in-process listener of an event.
    Listen listen;
    // What the notifications' buttons do.
    NotificationActions actions = {};
  };

  // `events`, `runner`, `scheduler` and `display` must outlive this object.
  explicit DaemonNotifications(Needs needs);
  DaemonNotifications(const DaemonNotifications&) = delete;
  DaemonNotifications& operator=(const DaemonNotifications&) = delete;

  // Attaches the listener, then starts the poll.
  void start();
  // After start: the condition ended; see NotificationListener.
  void condition_ended(const NoticeCondition& condition) { listener_->condition_ended(condition); }

 private:
  Needs needs_;
  std::unique_ptr<NotificationListener> listener_;
};

}  // namespace vorn::desktop::background
