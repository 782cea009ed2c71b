/*
 * Runs a chain of stages on the main loop that loads a module on a thread and then builds the web
 * half from it. The thread posts the outcomes of its check and load to checked() and loaded();
 * from there next_step() links make_web_half(), prewarm() and fill_next_window(). Openings made
 * meanwhile queue in early_ until fill_next_window() passes them to half_. A failed check, load or
 * make ends in fail(), a stage that nothing leaves.
 */
#include "desktop/web_host/web_half_loader.hpp"

#include "core/log.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/main_context.hpp"
#include "desktop/windows/window_frame.hpp"
#include "desktop/windows/window_label.hpp"

namespace vorn::desktop::web_host {

WebHalfLoader::WebHalfLoader(std::function<std::unique_ptr<WebHalfSource>()> source, windows::WebHalfNeeds needs)
    : make_source_(std::move(source)), needs_(std::move(needs)) {}

WebHalfLoader::~WebHalfLoader() {
  // The thread works through a raw pointer to source_, so it must end before the members are
  // destroyed.
  if (loading_.joinable()) loading_.join();
}

void WebHalfLoader::prepare() {
  if (stage_ == Stage::NotStarted) start_loading();
}

WindowResult WebHalfLoader::open_window(std::string_view name, std::string_view argument) {
  if (stage_ == Stage::WebHalfMade) return half_->open_window(name, argument);
  if (stage_ == Stage::Failed) return std::unexpected(*failure_);
  auto row = windows::window_row(name);
  if (!row) return std::unexpected(row.error());
  auto label = windows::checked_window_label(**row, argument);
  if (!label) return std::unexpected(label.error());
  // While the queue is being emptied, a label no longer in it goes straight to half_; one still
  // waiting only gets its newer argument below.
  if (half_ && !early_.holds(*label)) return half_->open_window(name, argument);
  early_.add(**row, name, argument, std::move(*label));
  if (stage_ == Stage::NotStarted) start_loading();
  return {};
}

WindowResult WebHalfLoader::close_window(std::string_view name, std::string_view argument) {
  // Both holders are asked, since the window may still be queued or may already have been handed
  // to half_.
  if (const auto* row = windows::find_window_row(name)) early_.close(windows::window_label(*row, argument));
  return half_ ? half_->close_window(name, argument) : WindowResult{};
}

bool WebHalfLoader::exists(std::string_view label) const {
  return early_.holds(label) || (half_ && half_->exists(label));
}

WindowResult WebHalfLoader::focus(std::string_view label) {
  if (early_.holds(label)) return early_.focus(label);
  if (!half_) return std::unexpected("no window labelled " + std::string(label));
  return half_->focus(label);
}

void WebHalfLoader::emit(std::string_view event, nlohmann::json payload) {
  // half_ is looked at only when the lambda runs, so an event delivered before the web half exists
  // is dropped.
  glib::invoke_on(nullptr, [this, event = std::string(event), payload = std::move(payload)]() mutable {
    if (half_) half_->emit(event, std::move(payload));
  });
}

void WebHalfLoader::start_loading() {
  log::debug(config::kAppLogTarget, "web half: checking its module and the sandbox");
  stage_ = Stage::Checking;
  source_ = make_source_();
  loading_ = std::thread([self = std::weak_ptr(self_), source = source_.get()] {
    const Outcome checks = source->check();
    report(self, [checks](WebHalfLoader& loader) { loader.checked(checks); });
    // After a failed check the thread ends here without loading; checked() does not join it, so
    // the destructor does.
    if (!checks) return;
    const Outcome load = source->load();
    report(self, [load](WebHalfLoader& loader) { loader.loaded(load); });
  });
}

void WebHalfLoader::checked(const Outcome& outcome) {
  if (!outcome) return fail(outcome.error());
  log::debug(config::kAppLogTarget, "web half: checked; loading its module");
  stage_ = Stage::LoadingModule;
  // Now, while the module loads: beside the checks' processes it took twice as long.
  windows::prefer_dark_theme();
  early_.show();
  next_step(&WebHalfLoader::draw_window_icons);
}

void WebHalfLoader::draw_window_icons() { windows::draw_window_icons(); }

void WebHalfLoader::loaded(const Outcome& outcome) {
  // The report was the last thing the thread did, so this join hardly waits.
  loading_.join();
  if (!outcome) return fail(outcome.error());
  log::debug(config::kAppLogTarget, "web half: module loaded");
  early_.give_icons();
  stage_ = Stage::MakingWebHalf;
  next_step(&WebHalfLoader::make_web_half);
}

void WebHalfLoader::make_web_half() {
  windows::WebHalfMade made = source_->make(needs_);
  if (!made) return fail(made.error());
  half_ = std::move(*made);
  log::debug(config::kAppLogTarget, "web half: made");
  next_step(&WebHalfLoader::prewarm);
}

void WebHalfLoader::prewarm() {
  // True means there is more to do, so the same step is queued again and the loop can serve other
  // work in between.
  if (half_->prewarm()) return next_step(&WebHalfLoader::prewarm);
  log::debug(config::kAppLogTarget, "web half: a web process starts ahead");
  next_step(&WebHalfLoader::fill_next_window);
}

// One window a step: its view and page are made now.
void WebHalfLoader::fill_next_window() {
  auto opening = early_.take_first();
  if (!opening) {
    // The stage changes only once the queue is empty, because open_window() then stops looking at
    // early_.
    stage_ = Stage::WebHalfMade;
    return;
  }
  // A window that cannot be opened is logged and the chain goes on with the next one.
  if (auto opened = half_->open_in(opening->name, opening->argument, std::move(opening->frame)); !opened) {
    log::warn(config::kAppLogTarget, "window not opened", {{"label", opening->label}, {"error", opened.error()}});
  }
  next_step(&WebHalfLoader::fill_next_window);
}

void WebHalfLoader::fail(const std::string& reason) {
  log::error(config::kAppLogTarget, "web half not loaded",
             {{"module", source_ ? source_->file().string() : std::string()}, {"error", reason}});
  // open_window() dereferences failure_ unchecked at Failed, so the text and the stage are set
  // together, before closing windows can run any handlers.
  failure_ = "web half not loaded: " + reason;
  stage_ = Stage::Failed;
  half_.reset();
  early_.close_all();
}

// The idle priority, 200, ranks below GTK's redraw at 120, so waiting frames are drawn between
// steps. A step still queued when the loader goes finds its weak pointer expired and does nothing.
void WebHalfLoader::next_step(void (WebHalfLoader::*step)()) {
  glib::post_to(
      nullptr, [self = std::weak_ptr(self_), step] {
        if (auto alive = self.lock()) ((**alive).*step)();
      },
      G_PRIORITY_DEFAULT_IDLE);
}

// The weak pointer is locked on the main loop, the thread that also destroys the loader, so the
// loader cannot go between the lock and the call.
void WebHalfLoader::report(std::weak_ptr<WebHalfLoader*> self, std::function<void(WebHalfLoader&)> report) {
  glib::post_to(nullptr, [self = std::move(self), report = std::move(report)] {
    if (auto alive = self.lock()) report(**alive);
  });
}

}  // namespace vorn::desktop::web_host
