#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::testkit {

// A stand-in notification server: owns org.freedesktop.Notifications on the
// session bus from a thread of its own, records every Notify call and
// chooses an action as a user would; a notification the program closes is
// recorded too. One per process: libnotify keeps
// talking to the owner it first found.
class NotificationHost {
 public:
  struct Shown {
    std::uint32_t id = 0;
    std::string app_name;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::vector<std::string> hints;  // hint names
  };

  // `markup`: whether the server announces "body-markup". A Notify whose
  // summary equals `refuse` is answered with a D-Bus error.
  explicit NotificationHost(bool markup, std::string refuse = {});
  ~NotificationHost();
  NotificationHost(const NotificationHost&) = delete;
  NotificationHost& operator=(const NotificationHost&) = delete;

  std::vector<Shown> shown() const;
  // Waits until `count` notifications were shown.
  bool wait_shown(std::size_t count) const;
  // The ids the program closed (CloseNotification), in order.
  std::vector<std::uint32_t> closed() const;
  // The user chooses the action `key` of the notification `id`: the server
  // reports it, then that the notification closed.
  bool choose(std::uint32_t id, const std::string& key);
  // Whether the server's name was ours.
  bool owns_name() const { return owns_name_; }
  // Forgets the calls recorded so far and sets how the next ones are met.
  void reset(bool markup, std::string refuse = {});

 private:
  void serve();
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  bool markup_;
  std::string refuse_;
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
  std::vector<std::uint32_t> closed_;
  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool ready_ = false;
  bool owns_name_ = false;
  std::condition_variable ready_cv_;
  std::thread thread_;
};

}  // namespace vorn::testkit
