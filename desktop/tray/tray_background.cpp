/*
 * Wires the tray's background work together around one MenuState, which the refresh loop and the
 * click actions share. The constructor sets up click handling, and makes a menu holder only where
 * there is an indicator. start() then attaches the notification listener before it starts the
 * poll, the refresh loop and the first-run check.
 */
#include "desktop/tray/tray_background.hpp"

#include "desktop/tray/first_run_check.hpp"

namespace vorn::desktop::tray {

TrayBackground::TrayBackground(Needs needs)
    : needs_(std::move(needs)),
      state_(std::make_shared<MenuState>(MenuState{needs_.ipc, std::nullopt, {}, false})),
      actions_(needs_.app, needs_.windows, needs_.runner, state_, opener_) {
  if (needs_.indicator != nullptr) {
    tray_ = std::make_unique<AppIndicatorTray>(needs_.indicator,
                                               [this](const std::string& id) { on_tray_menu_event(id); });
  }
}

void TrayBackground::start() {
  listener_ = std::make_unique<NotificationListener>(needs_.ipc, needs_.runner, std::make_shared<LibnotifyShower>());
  // The handler keeps a bare pointer to the object listener_ owns, so listener_ must stay in place
  // while events arrive: call start() once.
  needs_.listen(std::string(kNotificationPushed),
                [listener = listener_.get()](const nlohmann::json& payload) {
                  listener->on_notification_pushed(payload.dump());
                });

  auto poll = std::make_shared<NotificationPoll>(needs_.ipc, needs_.app, scheduler_, needs_.runner);
  poll->start();
  auto loop = std::make_shared<TrayRefreshLoop>(state_, daemon_refresh_calls(*state_, needs_.keys),
                                                [this] { return static_cast<TrayIndicator*>(tray_.get()); },
                                                scheduler_, needs_.runner);
  loop->start();
  first_run_check(needs_.windows, needs_.runner, first_run_probes(needs_.ipc, needs_.keys));
}

void TrayBackground::on_tray_menu_event(const std::string& id) { actions_.on_tray_menu_event(id); }

}  // namespace vorn::desktop::tray
