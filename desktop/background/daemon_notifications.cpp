/*
 * Wires the poll that finds new daemon notifications to the listener that shows them, with an
 * in-process event between the two.
 */
#include "desktop/background/daemon_notifications.hpp"

#include "desktop/background/notification_poll.hpp"

namespace vorn::desktop::background {

DaemonNotifications::DaemonNotifications(Needs needs) : needs_(std::move(needs)) {}

void DaemonNotifications::start() {
  listener_ = std::make_unique<NotificationListener>(needs_.ipc, needs_.runner, needs_.display, needs_.actions);
  // The handler holds a plain pointer to the listener, so this object must live while events can
  // arrive.
  needs_.listen(std::string(kNotificationPushed), [listener = listener_.get()](const nlohmann::json& payload) {
    listener->on_notification_pushed(payload.dump());
  });
  auto poll = std::make_shared<NotificationPoll>(needs_.ipc, needs_.events, needs_.scheduler, needs_.runner);
  poll->start();
}

}  // namespace vorn::desktop::background
