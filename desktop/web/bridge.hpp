#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "desktop/assets/asset_table.hpp"
#include "desktop/bridge/command_sink.hpp"
#include "desktop/bridge/message_core.hpp"
#include "desktop/bridge/window_ops.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/runtime/event_sink.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace vorn::desktop::web {

struct BridgeOptions {
  // Where WebKit keeps local storage across runs, created 0700. Empty:
  // $XDG_DATA_HOME/<app id>/webkit.
  std::filesystem::path data_dir;
  // The files served at vorn-ui://app/.
  std::span<const assets::EmbeddedAsset> assets = assets::ui_assets();
  // Makes a view's window operations. Empty: the GTK window holding the view.
  std::function<std::unique_ptr<bridge::WindowOps>(WebKitWebView*)> window_ops;
};

// The one web context of the desktop and the page bridge of every view made
// through it; as an event sink, the pages' side of the events. Its web
// processes run in WebKit's sandbox, which the caller has checked can start
// (web_host::check_web_sandbox). Main thread only, except emit(). Lives as
// long as its views.
class Bridge final : public runtime::EventSink {
  struct Key {};

 public:
  static std::expected<std::unique_ptr<Bridge>, std::string> create(bridge::CommandSink& sink,
                                                                    BridgeOptions options = {});
  Bridge(Key, bridge::CommandSink& sink, BridgeOptions options);  // through create()
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // A new view for the window labelled `label`, with bridge.js and then
  // `startup_scripts` run at document start in the top frame of our pages:
  // the view prewarm() made, when there is one.
  glib::Handle<WebKitWebView> create_view(std::string label, std::span<const std::string> startup_scripts = {});

  // Takes the next step towards a web process started ahead of the first
  // window: a view of no window yet, then its process, which lays out a
  // page of our origin with our style sheet (its fonts found, its script
  // engine started). The next create_view() takes the view, and the
  // window's page, of the same origin, loads in that process. Each step
  // holds up the main loop for tens of milliseconds (starting the process
  // sets up its sandbox from there). False once there is no step left. A
  // process started ahead that ends is dropped, not started again.
  bool prewarm();

  // Delivers an event to every view listening to `event`. Any thread.
  void emit(std::string_view event, nlohmann::json payload) override;

  // Whether the page now in `view` listens to `event`.
  bool listening(WebKitWebView* view, std::string_view event) const;

 private:
  struct View;

  std::expected<void, std::string> set_up_context();
  glib::Handle<WebKitWebView> make_view();
  void connect_view_signals(View& view, WebKitWebView* web_view);
  void forget_view(WebKitWebView* web_view);
  void deliver(const std::string& event, const nlohmann::json& payload);

  BridgeOptions options_;
  assets::AssetTable assets_;
  bridge::MessageCore core_;
  glib::Handle<WebKitWebContext> context_;
  std::map<WebKitWebView*, std::unique_ptr<View>> views_;
  // The view prewarm() made, until a window takes it; whether its page loads.
  glib::Handle<WebKitWebView> spare_;
  bool spare_loading_ = false;
};

}  // namespace vorn::desktop::web
