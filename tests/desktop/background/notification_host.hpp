#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::desktop::background {

// A stand-in notification server: owns org.freedesktop.Notifications on the
// session bus from a thread of its own and records every Notify call. One
// per process: libnotify keeps talking to the owner it first found.
class NotificationHost {
 public:
  struct Shown {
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
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool ready_ = false;
  std::condition_variable ready_cv_;
  std::thread thread_;
};

}  // namespace vorn::desktop::background
