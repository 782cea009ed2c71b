#pragma once

#include <glib.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/shared_module.hpp"
#include "desktop/shell/web_half.hpp"

namespace vorn::desktop::shell {

// The web half as the shell holds it: loaded from its module when a window
// is first wanted, or earlier when prepare() says one soon will be. A module
// that cannot be loaded, or a web half that cannot be made, is logged once
// as an error and not tried again: every opening then fails with that text,
// while the rest of the program (the tray) goes on. Main thread only,
// except emit().
class WebHalfLoader final : public WebHalf {
 public:
  // `module` is the web half's file (empty: unknown); `needs` what it is
  // made with.
  WebHalfLoader(std::filesystem::path module, WebHalfNeeds needs);
  ~WebHalfLoader() override;
  WebHalfLoader(const WebHalfLoader&) = delete;
  WebHalfLoader& operator=(const WebHalfLoader&) = delete;

  // Loads the web half on an idle turn of the main loop, unless that is
  // done or already asked for.
  void prepare() override;
  // Loads the web half first.
  WindowResult open_window(std::string_view name, std::string_view argument = {}) override;
  // The rest do not load it: before it is loaded no window exists.
  WindowResult close_window(std::string_view name, std::string_view argument = {}) override;
  bool exists(std::string_view label) const override;
  WindowResult focus(std::string_view label) override;
  // Any thread; delivered on the main loop.
  void emit(std::string_view event, nlohmann::json payload) override;

 private:
  std::expected<WebHalf*, std::string> load();
  std::expected<std::unique_ptr<WebHalf>, std::string> make();

  std::filesystem::path file_;
  WebHalfNeeds needs_;
  std::optional<core::platform::SharedModule> module_;
  // After the module: the web half goes before the code it runs.
  std::unique_ptr<WebHalf> half_;
  std::optional<std::string> failure_;
  guint idle_ = 0;
};

// The web half's module beside the running program; none when the kernel
// does not name the program's file.
std::optional<std::filesystem::path> web_half_beside_program();

}  // namespace vorn::desktop::shell
