/*
 * Puts the tray together and passes events between its parts. Creation installs a first menu
 * before the icon is shown, and starting adds the refresh loop, which works on the same shared
 * MenuState as the click actions. Clicks go from the indicator to those actions, while a change
 * the menu must show is written to the state and signalled to the loop.
 */
#include "desktop/tray/tray.hpp"

#include "core/log.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/tray/tray_menu_layout.hpp"
#include "desktop/tray/tray_refresh_loop.hpp"

namespace vorn::desktop::tray {

std::expected<std::unique_ptr<Tray>, std::string> Tray::create(const std::filesystem::path& image_folder, Needs needs) {
  auto icon = TrayIcon::create(image_folder);
  if (!icon) return std::unexpected(icon.error());
  // The indicator's callbacks capture the tray's address, so the tray lives on the heap, where the
  // address stays the same when ownership passes to the caller.
  auto tray = std::make_unique<Tray>(Key{}, std::move(needs), std::move(*icon));
  auto first = tray->indicator_.build(build_first_menu());
  if (!first) return std::unexpected(first.error());
  tray->first_menu_ = std::move(*first);
  if (auto set = tray->indicator_.set_menu(tray->first_menu_); !set) return std::unexpected(set.error());
  tray->icon_->show();
  return tray;
}

// Members are initialised in the order of their declaration: `needs_` first, since the state and
// the actions read from it, and the icon before the indicator that uses it. Destruction runs the
// other way.
Tray::Tray(Key, Needs needs, std::unique_ptr<TrayIcon> icon)
    : needs_(std::move(needs)),
      state_(std::make_shared<MenuState>(MenuState{needs_.ipc, std::nullopt, {}, false})),
      actions_(needs_.app, needs_.windows, needs_.runner, needs_.daemon, state_, *needs_.urls, needs_.web_base),
      icon_(std::move(icon)),
      indicator_(
          icon_->indicator(), [this](const std::string& id) { on_click(id); }, [this] { about_to_show(); }) {}

void Tray::start() {
  loop_ = std::make_shared<TrayRefreshLoop>(state_, daemon_refresh_calls(*state_, needs_.keys),
                                                [this] { return static_cast<TrayIndicator*>(&indicator_); },
                                                needs_.scheduler, needs_.runner,
                                                needs_.daemon_started ? TrayRefreshLoop::Daemon::StartedByThisRun
                                                                      : TrayRefreshLoop::Daemon::FoundOrAbsent);
  loop_->start();
}

void Tray::daemon_starting() {
  if (loop_) loop_->daemon_starting();
}

void Tray::service_changed(runtime::ServiceReport::State state) {
  const bool stopped = state == runtime::ServiceReport::State::KeepsStopping;
  // Reports that do not change the outcome cause no refresh.
  if (state_->service_stopped == stopped) return;
  state_->service_stopped = stopped;
  // Before the loop waits, this leaves a permit, so the change is picked up by the next wait.
  state_->refresh.notify();
}

// A window is likely to follow; and the menu is read again at once, since a
// window may have changed what it shows since it was built.
void Tray::about_to_show() {
  needs_.windows.prepare();
  state_->refresh.notify();
}

void Tray::on_click(const std::string& id) {
  log::debug(config::kTrayLogTarget, "tray menu event", {{"id", id}});
  actions_.on_tray_menu_event(id);
}

}  // namespace vorn::desktop::tray
