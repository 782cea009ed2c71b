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
#include "desktop/shell/single_instance.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace vorn::desktop::shell {

using runtime::WindowResult;

// The desktop's WebKit side: the web context, the page bridge and the
// windows. It is built as a module of its own (kWebHalfModule, beside the
// program) that the program loads when a window is first wanted, so a
// desktop showing only its tray never loads WebKit. As an event sink it
// delivers to every page listening to the event, from any thread; the rest
// is main thread only.
class WebHalf : public HandOverWindows, public runtime::EventSink {
 public:
  // Opens the window `name` in `frame`: a window make_window_frame
  // (shell/window_frame.hpp) made for it and showed before the web half was
  // ready, which holds no page yet.
  virtual WindowResult open_in(std::string_view name, std::string_view argument, glib::Handle<GtkWidget> frame) = 0;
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
// of them (logger, tables) when loaded.
inline constexpr std::string_view kWebHalfModule = "vorn-desktop-web.so";
// Makes the web half (its web context first) or says why it cannot. Main
// thread.
inline constexpr const char* kWebHalfEntry = "vorn_desktop_make_web_half";
using WebHalfEntry = void(const WebHalfNeeds& needs, WebHalfMade& made);
// Loads ahead what WebKit would load on the main thread while it makes its
// web context. Any thread, before the entry.
inline constexpr const char* kWebHalfWarmUp = "vorn_desktop_warm_up_web_half";
using WebHalfWarmUp = void();

}  // namespace vorn::desktop::shell
