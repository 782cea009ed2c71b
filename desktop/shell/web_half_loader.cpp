#include "desktop/shell/web_half_loader.hpp"

#include "core/log.hpp"
#include "core/platform/executable_path.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/main_context.hpp"

namespace vorn::desktop::shell {

WebHalfLoader::WebHalfLoader(std::filesystem::path module, WebHalfNeeds needs)
    : file_(std::move(module)), needs_(std::move(needs)) {}

WebHalfLoader::~WebHalfLoader() {
  if (idle_ != 0) g_source_remove(idle_);
}

void WebHalfLoader::prepare() {
  if (half_ || failure_ || idle_ != 0) return;
  idle_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* loader = static_cast<WebHalfLoader*>(self);
        loader->idle_ = 0;
        (void)loader->load();
        return G_SOURCE_REMOVE;
      },
      this);
}

std::expected<WebHalf*, std::string> WebHalfLoader::load() {
  if (half_) return half_.get();
  if (failure_) return std::unexpected(*failure_);
  auto made = make();
  if (!made) {
    log::error(config::kAppLogTarget, "web half not loaded", {{"module", file_.string()}, {"error", made.error()}});
    failure_ = "web half not loaded: " + made.error();
    return std::unexpected(*failure_);
  }
  half_ = std::move(*made);
  return half_.get();
}

std::expected<std::unique_ptr<WebHalf>, std::string> WebHalfLoader::make() {
  if (file_.empty()) return std::unexpected("the program's own file is unknown");
  auto module = core::platform::SharedModule::open(file_, core::platform::SharedModule::Unload::Never);
  if (!module) return std::unexpected(module.error());
  module_ = std::move(*module);
  auto entry = module_->symbol(kWebHalfEntry);
  if (!entry) return std::unexpected(entry.error());
  WebHalfMade made = std::unexpected("the web half's entry made nothing");
  reinterpret_cast<WebHalfEntry*>(*entry)(needs_, made);
  return made;
}

WindowResult WebHalfLoader::open_window(std::string_view name, std::string_view argument) {
  auto half = load();
  if (!half) return std::unexpected(half.error());
  return (*half)->open_window(name, argument);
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
