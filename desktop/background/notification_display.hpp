#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/client/ipc_client.hpp"
#include "desktop/runtime/task_runner.hpp"

namespace vorn::desktop::background {

// The event the poll emits once per notification id, with the entry as its
// payload.
inline constexpr std::string_view kNotificationPushed = "vorn://notification-pushed";

// Shows one system notification with a summary and a body, nothing else.
// Blocking: called only on the notifier thread.
class NotificationShower {
 public:
  virtual ~NotificationShower() = default;
  virtual std::expected<void, std::string> show(const std::string& title, const std::string& body) = 0;
};

// libnotify as the application "Vorn Router". Where the server reads the
// body as markup, the body is escaped, so it shows exactly as received and
// daemon text cannot add links or images.
class LibnotifyShower final : public NotificationShower {
 public:
  std::expected<void, std::string> show(const std::string& title, const std::string& body) override;
};

// One thread that runs what it is given in order. A show is a blocking D-Bus
// call, which must not stall the GTK loop when the server hangs.
class NotifierThread {
 public:
  NotifierThread();
  // Lets the queued work finish, then joins.
  ~NotifierThread();
  NotifierThread(const NotifierThread&) = delete;
  NotifierThread& operator=(const NotifierThread&) = delete;

  void post(std::function<void()> work);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// The desktop's own listener of kNotificationPushed: reads the entry
// strictly, shows it on the notifier thread, then acknowledges it at the
// daemon on the runner, also when the show failed.
class NotificationListener {
 public:
  // `runner` must outlive the listener.
  NotificationListener(client::IpcClient ipc, runtime::TaskRunner& runner, std::shared_ptr<NotificationShower> shower);

  // Any thread; returns at once.
  void on_notification_pushed(std::string_view payload);

 private:
  client::IpcClient ipc_;
  runtime::TaskRunner& runner_;
  std::shared_ptr<NotificationShower> shower_;
  NotifierThread notifier_;
};

}  // namespace vorn::desktop::background
