#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/background/notice_condition.hpp"
#include "desktop/client/ipc_client.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/runtime/task_runner.hpp"
#include "ipc/notification_records.hpp"

namespace vorn::desktop::background {

// The event the poll emits once per notification id, with the entry as its
// payload.
inline constexpr std::string_view kNotificationPushed = "vorn://notification-pushed";

// One system notification: a summary, a body, and what it offers to do.
struct Notice {
  struct Action {
    // The name the server reports back when the action is chosen.
    std::string id;
    // What the server shows, a button's text.
    std::string label;
    // Runs on the main loop when the user chooses it.
    std::function<void()> chosen;
  };

  std::string title;
  std::string body;
  std::vector<Action> actions;
  // What it tells of, when that can end: it is withdrawn then.
  std::optional<NoticeCondition> condition;
};

using ShowOutcome = std::expected<void, std::string>;

// Shows one system notification, nothing beyond what the notice holds, and
// takes back those whose condition ended. Blocking: called only on the
// notifier thread.
class NotificationShower {
 public:
  virtual ~NotificationShower() = default;
  virtual ShowOutcome show(const Notice& notice) = 0;
  // Closes every notification shown with `condition` that is still on
  // screen.
  virtual void withdraw(const NoticeCondition& condition) = 0;
};

// libnotify as the application "Vorn Router". Where the server reads the
// body as markup, the body is escaped, so it shows exactly as received and
// daemon text cannot add links or images. A notification with actions is
// kept until the server closes it, so a chosen action still comes back; one
// with a condition until then too, so it can be closed.
class LibnotifyShower final : public NotificationShower {
 public:
  LibnotifyShower();
  ~LibnotifyShower() override;
  ShowOutcome show(const Notice& notice) override;
  void withdraw(const NoticeCondition& condition) override;

 private:
  struct OnScreen;
  std::vector<std::unique_ptr<OnScreen>> on_screen_;
};

// One thread that runs what it is given in order, and a GLib main loop of
// its own in between: a show is a blocking D-Bus call, which must not stall
// the GTK loop when the server hangs, and libnotify hears the server's
// answers (an action chosen, a notification closed) on the loop of the
// thread that first showed one.
class NotifierThread {
 public:
  NotifierThread();
  // Lets the queued work finish, then joins.
  ~NotifierThread();
  NotifierThread(const NotifierThread&) = delete;
  NotifierThread& operator=(const NotifierThread&) = delete;

  void post(std::function<void()> work);

 private:
  glib::Handle<GMainContext> context_;
  glib::Handle<GMainLoop> loop_;
  std::thread thread_;
};

// The desktop's system notifications, the daemon's and its own: each shown
// on the notifier thread, in the order asked. One per program.
class NotificationDisplay {
 public:
  explicit NotificationDisplay(std::shared_ptr<NotificationShower> shower);

  // Any thread; returns at once. `shown` then runs on the notifier thread
  // with the outcome.
  void show(Notice notice, std::function<void(const ShowOutcome&)> shown);
  // Any thread; returns at once. The notices of `condition` shown so far
  // are closed, in order after the shows asked before.
  void withdraw(NoticeCondition condition);

 private:
  std::shared_ptr<NotificationShower> shower_;
  // Last, so it ends (its queue run) before the shower goes.
  NotifierThread notifier_;
};

// What the daemon's notifications offer to do, each run on the main loop.
struct NotificationActions {
  // The settings view, at the cost cap.
  std::function<void()> open_settings;
  // The drift dialog of the tool.
  std::function<void(const std::string& tool_id)> review_drift;
  // Downloads, verifies and installs the update offered.
  std::function<void()> install_update;
};

// The buttons of a daemon notification: "Open Settings" for the cost cap,
// "Review" for a tool's file edited outside Vorn (the tool named by its
// link "vorn://drift/<id>"), "Install" for an update; none for other kinds
// or an action that is not set. Each comes with the notification's
// "default" action, the same, which the server runs on a click on its body.
// Choosing one runs it and calls `read`.
std::vector<Notice::Action> notice_actions(const ipc::NotificationEntry& entry, const NotificationActions& actions,
                                           std::function<void()> read);

// The desktop's own listener of kNotificationPushed: reads the entry
// strictly, shows it with its actions, then acknowledges it at the daemon
// on the runner, also when the show failed: a notification shown is read,
// so no run of the desktop shows it again.
class NotificationListener {
 public:
  // `runner` and `display` must outlive the listener.
  NotificationListener(client::IpcClient ipc, runtime::TaskRunner& runner, NotificationDisplay& display,
                       NotificationActions actions = {});

  // Any thread; returns at once.
  void on_notification_pushed(std::string_view payload);
  // Any thread; returns at once. The condition ended: its notifications
  // leave the screen, and the daemon's unread ones of it (not shown yet)
  // are marked read on the runner.
  void condition_ended(const NoticeCondition& condition);

 private:
  void acknowledge(const std::string& id);

  client::IpcClient ipc_;
  runtime::TaskRunner& runner_;
  NotificationDisplay& display_;
  NotificationActions actions_;
};

}  // namespace vorn::desktop::background
