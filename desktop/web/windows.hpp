#pragma once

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
// A window whose web process ends gets its page back through its
// WebProcessRecovery (web_process_recovery.hpp); a hidden one's comes back
// when an opening shows the window again. Main thread only.
class Windows final : public windows::WindowControl {
 public:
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
};

}  // namespace vorn::desktop::web
