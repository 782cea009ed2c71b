#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "desktop/glib/signal.hpp"
#include "desktop/runtime/repeated_failures.hpp"
#include "desktop/web/stopped_notice.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vorn::desktop::web {

// Brings back one window's page when its web process ends (a crash, its
// memory limit): the page loads again at the address it last gave itself,
// so it comes back to the view it showed; in a hidden window, once the
// window is shown again. Once the page has ended kCrashLimit times within
// kCrashWindow, the window shows, in place of the page, that it stopped,
// with "Reload" (the page back, its ends counted afresh) and "Close". Once
// the window is destroyed it does nothing more. Main thread only.
class WebProcessRecovery {
 public:
  static constexpr std::size_t kCrashLimit = 3;
  static constexpr std::chrono::seconds kCrashWindow{60};

  // Watches `view`, the page of `window`, both of which outlive it; `label`
  // names the window in the log.
  WebProcessRecovery(std::string label, GtkWindow* window, WebKitWebView* view);
  WebProcessRecovery(const WebProcessRecovery&) = delete;
  WebProcessRecovery& operator=(const WebProcessRecovery&) = delete;

  // The address the window was opened on: where a page that gave itself
  // no other comes back.
  void opened_on(std::string page) { page_ = std::move(page); }

  // The window is shown again. A page that ended while it was hidden loads
  // again, at `uri` when given, else where it was; true then.
  bool shown_again(const std::string& uri);

 private:
  // `reason` is WebKit's WebKitWebProcessTerminationReason.
  void page_ended(int reason, const std::string& uri);
  // Loads the page again at `uri`, or where it last was.
  void reload(const std::string& uri = {});
  void show_stopped();
  void reload_after_stopped();

  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  // The address the window was opened on, and the one its page last gave
  // itself before its process ended.
  std::string page_;
  std::string last_place_;
  runtime::RepeatedFailures page_ends_{kCrashLimit, kCrashWindow};
  // Its page ended while it was hidden.
  bool reload_when_shown_ = false;
  // Shown in place of the view once the page ended too often.
  std::optional<StoppedNotice> stopped_;
  // What a call posted to the main loop finds: this, or nothing once this
  // or its window is gone.
  std::shared_ptr<WebProcessRecovery*> self_ = std::make_shared<WebProcessRecovery*>(this);
  glib::SignalConnection terminated_;
  glib::SignalConnection window_gone_;
};

}  // namespace vorn::desktop::web
