#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "desktop/assets/embedded_asset.hpp"
#include "desktop/bridge/command_sink.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/runtime/event_sink.hpp"
#include "desktop/windows/window_control.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace vorn::desktop::windows {

using runtime::WindowResult;

// The web half: the desktop's WebKit side, that is its web context, the
// page bridge and the windows, which show our pages in web views. It is
// the module kWebHalfModule beside the program, which the program loads
// when a window is first wanted (desktop/web_host), so a desktop showing
// only its tray never loads WebKit. This is what the two share. As an event
// sink it delivers to every page listening to the event, from any thread;
// the rest is main thread only.
class WebHalf : public WindowControl, public runtime::EventSink {
 public:
  // Opens the window `name` in `frame`: a window make_window_frame
  // (window_frame.hpp) made for it and showed before the web half was made,
  // which holds no page yet.
  virtual WindowResult open_in(std::string_view name, std::string_view argument, glib::Handle<GtkWidget> frame) = 0;
  // Takes the next step towards what the first window would wait for
  // longest, started ahead: a web process, which the next window's page
  // then loads in. False once there is no step left.
  virtual bool prewarm() = 0;
};

// What the web half is made with; all of it outlives the web half.
struct WebHalfNeeds {
  // Where the pages' commands go.
  bridge::CommandSink& commands;
  // Where a window's own events go (a reopening's).
  runtime::EventSink& events;
  // The files served at vorn-ui://app/.
  std::span<const assets::EmbeddedAsset> assets;
  // Called with each new window before it is first shown.
  std::function<void(GtkWindow*)> on_created;
};

using WebHalfMade = std::expected<std::unique_ptr<WebHalf>, std::string>;

// The module's file and its entry points. The module leaves the symbols of
// the program's own code undefined: it binds to the program's single copy
// of them (logger, tables, the window catalogue) when loaded.
inline constexpr std::string_view kWebHalfModule = "vorn-desktop-web.so";
// Makes the web half (its web context first) or says why it cannot. Main
// thread.
inline constexpr const char* kMakeWebHalfEntry = "vorn_desktop_make_web_half";
using MakeWebHalfEntry = void(const WebHalfNeeds& needs, WebHalfMade& made);
// Loads the system's graphics driver, which WebKit would otherwise load on
// the main thread while it makes its web context. Any thread, before the
// web half is made.
inline constexpr const char* kPreloadGraphicsDriverEntry = "vorn_desktop_preload_graphics_driver";
using PreloadGraphicsDriverEntry = void();

}  // namespace vorn::desktop::windows
