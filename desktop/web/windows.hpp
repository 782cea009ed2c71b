#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "desktop/glib/handle.hpp"
#include "desktop/runtime/event_sink.hpp"
#include "desktop/runtime/window_opener.hpp"
#include "desktop/windows/window_catalogue.hpp"
#include "desktop/windows/window_control.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vorn::desktop::web {

class Bridge;

using runtime::WindowResult;

struct WindowsOptions {
  // Called with each new window before it is first shown (start-up adds it
  // to the application).
  std::function<void(GtkWindow*)> on_created;
};

// The desktop's windows by label: at most one GtkWindow holding one web view
// per label, its X11 role the label, made as its catalogue row says.
// Opening a label that has a window shows and focuses that window instead.
// An opening made while another opening of the same label is under way
// succeeds at once, opening nothing.
//
// A window whose web process ends (a crash, its memory limit) loads its
// page again at the address the page last gave itself, so it comes back to
// the view it showed; a hidden one does so when it is next shown. Once its
// page has ended kCrashLimit times within kCrashWindow the window shows, in
// place of the page, that it stopped, with "Reload". Main thread only.
class Windows final : public windows::WindowControl {
 public:
  static constexpr std::size_t kCrashLimit = 3;
  static constexpr std::chrono::seconds kCrashWindow{60};

  // `bridge` makes the windows' views; a reopening's event goes to `events`.
  Windows(Bridge& bridge, runtime::EventSink& events, WindowsOptions options = {});
  ~Windows() override;
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  // runtime::WindowOpener: the catalogue's window of that name.
  WindowResult open_window(std::string_view name, std::string_view argument = {}) override;
  WindowResult close_window(std::string_view name, std::string_view argument = {}) override;

  // The same in `frame`, a window windows::make_window_frame made for it and
  // already shown, which holds no page yet.
  WindowResult open_in(std::string_view name, std::string_view argument, glib::Handle<GtkWidget> frame);

  // A window of `row`, the catalogue's or another; in `frame` when given.
  WindowResult open(const windows::WindowRow& row, std::string_view argument, glib::Handle<GtkWidget> frame = {});

  // Null when no window has the label.
  GtkWindow* find(std::string_view label) const;
  WebKitWebView* view(std::string_view label) const;
  bool exists(std::string_view label) const override { return find(label) != nullptr; }
  // Gives the window the input focus; it is neither shown nor restored.
  WindowResult focus(std::string_view label) override;

 private:
  struct Entry;

  std::expected<Entry*, std::string> create(const windows::WindowRow& row, const std::string& label,
                                            glib::Handle<GtkWidget> frame);
  void load_page(Entry& entry, std::string uri);
  void page_ended(const std::string& label, int reason, const std::string& uri);
  // Loads the page again at `uri`, or where it last was.
  void reload(Entry& entry, const std::string& uri = {});
  void show_stopped(const std::string& label);
  void reload_after_stopped(const std::string& label);
  void forget(GtkWindow* window);
  // The label of the window that has the focus; empty when none of ours has.
  std::string active_label() const;
  // A window closing with the focus gives it to the window that opened it.
  void give_focus_back(GtkWindow* closing);

  Bridge& bridge_;
  runtime::EventSink& events_;
  WindowsOptions options_;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
  std::set<std::string, std::less<>> opening_;
  // What a call posted to the main loop finds: these windows, or nothing
  // once they are gone.
  std::shared_ptr<Windows*> self_ = std::make_shared<Windows*>(this);
};

}  // namespace vorn::desktop::web
