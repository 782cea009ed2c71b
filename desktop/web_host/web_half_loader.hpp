#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "desktop/web_host/early_windows.hpp"
#include "desktop/web_host/web_half_source.hpp"
#include "desktop/windows/web_half.hpp"

namespace vorn::desktop::web_host {

using runtime::WindowResult;

// The web half as the program holds it: its windows, which exist once the
// web half is made, and its pages' events. The main loop never waits for it.
// When a window is first wanted (or earlier, when prepare() says one soon
// will be), a thread of its own checks the source and loads it (the module:
// WebKit's libraries, most of a second to map and relocate). An opening
// meanwhile returns at once; its window shows as soon as the checks passed
// (so a check that fails shows none), and gets its page once the web half is
// made. While the module loads, the main loop readies what every window
// frame shares (the theme's dark variant, then the icons), so a first window
// opens without that work. The web half is made on the main loop once the
// module is loaded, in steps, each run only when the loop has nothing else
// to do: the web context, a web process started ahead (what a first window
// waits for longest), then each waiting window's view and page. A source
// that fails its checks or its load, or a web half that cannot be made, is
// logged once as an error and not tried again: the windows shown for it
// close, and every later opening fails with that text, while the rest of the
// program (the tray) goes on. Main thread only, except emit().
class WebHalfLoader final : public windows::WindowControl, public runtime::EventSink {
 public:
  // `source` is called on the main thread when the load starts; `needs`
  // is what the web half is made with.
  WebHalfLoader(std::function<std::unique_ptr<WebHalfSource>()> source, windows::WebHalfNeeds needs);
  // Waits for the loading thread: a module half loaded cannot be abandoned.
  ~WebHalfLoader() override;
  WebHalfLoader(const WebHalfLoader&) = delete;
  WebHalfLoader& operator=(const WebHalfLoader&) = delete;

  // Starts the load, unless it is done or under way.
  void prepare() override;
  // Before the web half is made: an unknown name or a label outside the
  // rule fails at once, anything else is an opening that waits (one per
  // label, the newest argument kept).
  WindowResult open_window(std::string_view name, std::string_view argument = {}) override;
  // Before the web half is made, a waiting opening is dropped and its
  // window closed.
  WindowResult close_window(std::string_view name, std::string_view argument = {}) override;
  // A waiting opening's window counts.
  bool exists(std::string_view label) const override;
  WindowResult focus(std::string_view label) override;
  // Any thread; delivered on the main loop, to the pages of the web half
  // once it is made.
  void emit(std::string_view event, nlohmann::json payload) override;

 private:
  enum class Stage {
    NotStarted,
    Checking,       // the loading thread checks the source: no window shows yet
    LoadingModule,  // checks passed: the windows show, the loading thread loads
    MakingWebHalf,  // the web half, a web process ahead, the waiting windows' pages, step by step
    WebHalfMade,    // and no opening waits
    Failed,
  };
  using Outcome = std::expected<void, std::string>;

  void start_loading();
  void checked(const Outcome& outcome);
  void draw_window_icons();
  void loaded(const Outcome& outcome);
  void make_web_half();
  void prewarm();
  void fill_next_window();
  void fail(const std::string& reason);
  // Runs `step` from the main loop once it has nothing else to do.
  void next_step(void (WebHalfLoader::*step)());
  // Runs `report` from the main loop, while the loader lives. Any thread.
  static void report(std::weak_ptr<WebHalfLoader*> self, std::function<void(WebHalfLoader&)> report);

  std::function<std::unique_ptr<WebHalfSource>()> make_source_;
  windows::WebHalfNeeds needs_;
  Stage stage_ = Stage::NotStarted;
  // What the main loop's calls find: this loader, or nothing when it is gone.
  std::shared_ptr<WebHalfLoader*> self_ = std::make_shared<WebHalfLoader*>(this);
  // The loading thread uses it until it reports the load; then the main thread.
  std::unique_ptr<WebHalfSource> source_;
  std::thread loading_;
  // After the source: the web half goes before the code it runs.
  std::unique_ptr<windows::WebHalf> half_;
  EarlyWindows early_;
  std::optional<std::string> failure_;
};

}  // namespace vorn::desktop::web_host
