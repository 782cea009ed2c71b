#pragma once

#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "desktop/shell/web_half.hpp"
#include "desktop/shell/web_module.hpp"

namespace vorn::desktop::shell {

// The web half as the shell holds it. Its module (WebKit's libraries, most
// of a second to map and relocate) is loaded on a thread of its own when a
// window is first wanted, or earlier when prepare() says one soon will be,
// so the main loop, and the tray's menu with it, never waits for that. The
// web half itself (WebKit's web context) is made on the main loop when the
// first window opens, once that window is on screen. What can be checked
// before that window shows (the module's file, the web processes' sandbox
// and display) is, so a check that fails shows no window. A module that
// cannot be loaded, or a web half that cannot be made, is logged once as an
// error and not tried again: every opening then fails with that text, while
// the rest of the program (the tray) goes on. Main thread only, except
// emit().
class WebHalfLoader final : public WebHalf {
 public:
  // `module` is the web half's file (empty: unknown); `needs` what it is
  // made with.
  WebHalfLoader(std::filesystem::path module, WebHalfNeeds needs);
  // Waits for a load under way: a module half loaded cannot be abandoned.
  ~WebHalfLoader() override;
  WebHalfLoader(const WebHalfLoader&) = delete;
  WebHalfLoader& operator=(const WebHalfLoader&) = delete;

  // Starts loading the module, unless that is done or under way.
  void prepare() override;
  // The first opening shows its window once the checks passed, then waits
  // for the module and makes the web half, which fills the window with its
  // page.
  WindowResult open_window(std::string_view name, std::string_view argument = {}) override;
  WindowResult open_in(std::string_view name, std::string_view argument, glib::Handle<GtkWidget> frame) override;
  // The rest do not load it: before it is loaded no window exists.
  WindowResult close_window(std::string_view name, std::string_view argument = {}) override;
  bool exists(std::string_view label) const override;
  WindowResult focus(std::string_view label) override;
  // Any thread; delivered on the main loop.
  void emit(std::string_view event, nlohmann::json payload) override;

 private:
  using Loaded = std::expected<WebModule, std::string>;
  enum class Stage { Idle, Loading, Loaded, Ready, Failed };

  bool checks_pass();
  void start_loading();
  void take_module();
  std::expected<WebHalf*, std::string> finish();
  glib::Handle<GtkWidget> early_frame(std::string_view name, std::string_view argument);
  void fail(const std::string& reason);

  std::filesystem::path file_;
  // The file as checked, until the loading thread takes it.
  std::optional<core::platform::ModuleFile> checked_;
  WebHalfNeeds needs_;
  Stage stage_ = Stage::Idle;
  std::thread loading_;
  std::future<Loaded> loaded_;
  // What the loading thread's report finds, once it reaches the main loop:
  // this loader, or nothing when it is gone.
  std::shared_ptr<WebHalfLoader*> self_ = std::make_shared<WebHalfLoader*>(this);
  std::optional<WebModule> module_;
  // After the module: the web half goes before the code it runs.
  std::unique_ptr<WebHalf> half_;
  std::optional<std::string> failure_;
};

// The web half's module beside the running program; none when the kernel
// does not name the program's file.
std::optional<std::filesystem::path> web_half_beside_program();

}  // namespace vorn::desktop::shell
