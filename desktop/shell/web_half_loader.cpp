#include "desktop/shell/web_half_loader.hpp"

#include <gtk/gtk.h>

#include "core/log.hpp"
#include "core/platform/executable_path.hpp"
#include "core/platform/module_file.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/main_context.hpp"
#include "desktop/shell/web_sandbox.hpp"
#include "desktop/shell/window_frame.hpp"
#include "desktop/shell/window_label.hpp"

namespace vorn::desktop::shell {

WebHalfLoader::WebHalfLoader(std::filesystem::path module, WebHalfNeeds needs)
    : file_(std::move(module)), needs_(std::move(needs)) {}

WebHalfLoader::~WebHalfLoader() {
  if (loading_.joinable()) loading_.join();
}

void WebHalfLoader::prepare() {
  if (stage_ == Stage::Idle && checks_pass()) start_loading();
}

// At once, before a window is shown for it: a file that would not load, or
// would crash the loader, and web processes that could not start or reach
// the display (WebKit would end the program) fail here. The file stays open
// for the load, so the file checked is the one loaded.
bool WebHalfLoader::checks_pass() {
  if (file_.empty()) {
    fail("the program's own file is unknown");
    return false;
  }
  auto checked = core::platform::ModuleFile::open(file_);
  if (!checked) {
    fail(checked.error());
    return false;
  }
  if (auto sandbox = check_web_sandbox(); !sandbox) {
    fail(sandbox.error());
    return false;
  }
  checked_.emplace(std::move(*checked));
  return true;
}

void WebHalfLoader::start_loading() {
  stage_ = Stage::Loading;
  std::promise<Loaded> promise;
  loaded_ = promise.get_future();
  loading_ = std::thread([file = std::move(*checked_), promise = std::move(promise),
                          self = std::weak_ptr(self_)]() mutable {
    Loaded loaded = load_web_module(std::move(file));
    if (loaded) loaded->warm_up();
    promise.set_value(std::move(loaded));
    glib::post_to(nullptr, [self] {
      if (auto alive = self.lock()) (*alive)->take_module();
    });
  });
  checked_.reset();
}

// The loading thread is done (an opening may have waited for it already).
void WebHalfLoader::take_module() {
  if (stage_ != Stage::Loading) return;
  loading_.join();
  Loaded loaded = loaded_.get();
  if (!loaded) {
    fail(loaded.error());
    return;
  }
  module_ = std::move(*loaded);
  stage_ = Stage::Loaded;
}

// Whatever is left of the load, done now: a window is wanted.
std::expected<WebHalf*, std::string> WebHalfLoader::finish() {
  if (stage_ == Stage::Idle && checks_pass()) start_loading();
  if (stage_ == Stage::Loading) {
    loaded_.wait();
    take_module();
  }
  if (stage_ == Stage::Loaded) {
    WebHalfMade made = std::unexpected("the web half's entry made nothing");
    module_->make(needs_, made);
    if (made) {
      half_ = std::move(*made);
      stage_ = Stage::Ready;
    } else {
      fail(made.error());
    }
  }
  if (stage_ == Stage::Failed) return std::unexpected(*failure_);
  return half_.get();
}

void WebHalfLoader::fail(const std::string& reason) {
  log::error(config::kAppLogTarget, "web half not loaded", {{"module", file_.string()}, {"error", reason}});
  failure_ = "web half not loaded: " + reason;
  stage_ = Stage::Failed;
}

WindowResult WebHalfLoader::open_window(std::string_view name, std::string_view argument) {
  if (half_) return half_->open_window(name, argument);
  return open_in(name, argument, early_frame(name, argument));
}

WindowResult WebHalfLoader::open_in(std::string_view name, std::string_view argument, glib::Handle<GtkWidget> frame) {
  auto half = finish();
  if (!half) {
    if (frame) gtk_widget_destroy(frame.get());
    return std::unexpected(half.error());
  }
  return (*half)->open_in(name, argument, std::move(frame));
}

// The window the web half will fill, shown now: the rest of the load takes
// a good part of a second, and the one who asked sees the window meanwhile.
// None when the web half cannot be made or the window cannot be.
glib::Handle<GtkWidget> WebHalfLoader::early_frame(std::string_view name, std::string_view argument) {
  if (stage_ == Stage::Idle && !checks_pass()) return {};
  if (stage_ == Stage::Failed) return {};
  const WindowRow* row = find_window_row(name);
  if (row == nullptr) return {};
  const std::string label = window_label(*row, argument);
  if (!valid_window_label(label)) return {};
  auto frame = make_window_frame(*row, label);
  show_and_focus(GTK_WINDOW(frame.get()));
  gdk_display_flush(gtk_widget_get_display(frame.get()));  // mapped before the loop waits
  give_window_icon(GTK_WINDOW(frame.get()));
  if (stage_ == Stage::Idle) start_loading();
  return frame;
}

WindowResult WebHalfLoader::close_window(std::string_view name, std::string_view argument) {
  return half_ ? half_->close_window(name, argument) : WindowResult{};
}

bool WebHalfLoader::exists(std::string_view label) const { return half_ && half_->exists(label); }

WindowResult WebHalfLoader::focus(std::string_view label) {
  if (!half_) return std::unexpected("no window labelled " + std::string(label));
  return half_->focus(label);
}

void WebHalfLoader::emit(std::string_view event, nlohmann::json payload) {
  glib::invoke_on(nullptr, [this, event = std::string(event), payload = std::move(payload)]() mutable {
    if (half_) half_->emit(event, std::move(payload));
  });
}

std::optional<std::filesystem::path> web_half_beside_program() {
  auto program = core::platform::current_executable();
  if (!program) return std::nullopt;
  return program->parent_path() / kWebHalfModule;
}

}  // namespace vorn::desktop::shell
