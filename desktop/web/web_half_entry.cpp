/*
 * Joins the page bridge and the windows into one object behind the WebHalf interface, and exports
 * the function that makes it. Window calls go to Windows, while prewarming and events go to the
 * Bridge. The entry function reports through its out parameter, which ends up holding either the
 * object or an error text.
 */
#include <memory>
#include <type_traits>
#include <utility>

#include "desktop/windows/web_half.hpp"
#include "desktop/web/bridge.hpp"
#include "desktop/web/windows.hpp"

namespace vorn::desktop::web {
namespace {

// The web context with its bridge, and the windows made through it.
class LoadedWebHalf final : public windows::WebHalf {
 public:
  // Windows gets *bridge_, not the parameter, which the move has already emptied.
  LoadedWebHalf(std::unique_ptr<Bridge> bridge, const windows::WebHalfNeeds& needs)
      : bridge_(std::move(bridge)),
        windows_(*bridge_, needs.events, WindowsOptions{.on_created = needs.on_created}) {}

  WindowResult open_window(std::string_view name, std::string_view argument) override {
    return windows_.open_window(name, argument);
  }
  // The frame is handed over whatever the outcome: Windows destroys it if the opening fails or the
  // window already exists.
  WindowResult open_in(std::string_view name, std::string_view argument, glib::Handle<GtkWidget> frame) override {
    return windows_.open_in(name, argument, std::move(frame));
  }
  // Closing a window that isn't open counts as success; an unknown name is an error.
  WindowResult close_window(std::string_view name, std::string_view argument) override {
    return windows_.close_window(name, argument);
  }
  bool prewarm() override { return bridge_->prewarm(); }
  bool exists(std::string_view label) const override { return windows_.exists(label); }
  WindowResult focus(std::string_view label) override { return windows_.focus(label); }
  void emit(std::string_view event, nlohmann::json payload) override {
    bridge_->emit(event, std::move(payload));
  }

 private:
  // Declared first, so destroyed last: the windows' views go before the
  // context they were made in.
  std::unique_ptr<Bridge> bridge_;
  Windows windows_;
};

}  // namespace

// The module's entry point (windows::kMakeWebHalfEntry).
extern "C" [[gnu::visibility("default")]] void vorn_desktop_make_web_half(const windows::WebHalfNeeds& needs,
                                                                          windows::WebHalfMade& made) {
  auto bridge = Bridge::create(needs.commands, BridgeOptions{.assets = needs.assets});
  if (!bridge) {
    made = std::unexpected("page bridge: " + bridge.error());
    return;
  }
  made = std::make_unique<LoadedWebHalf>(std::move(*bridge), needs);
}

// A C symbol carries no parameter types, so a signature that drifted from the declared one would
// otherwise go unnoticed until the call.
static_assert(std::is_same_v<decltype(vorn_desktop_make_web_half), windows::MakeWebHalfEntry>);

}  // namespace vorn::desktop::web
