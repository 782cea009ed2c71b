#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ipc/notification_records.hpp"

namespace vorn::desktop::background {

// What a notification tells of that can end, and so take the notification
// with it: the desktop withdraws it from the screen and marks it read.
struct NoticeCondition {
  enum class Kind : std::uint8_t {
    // The desktop gave up starting the daemon; ends when it runs again.
    ServiceKeepsStopping,
    // A wired tool's file was edited outside Vorn; ends once the tool is
    // connected again or disconnected (the drift dialog's two answers).
    ToolFileEdited,
    // An update is offered; ends once it is installed.
    UpdateAvailable,
  };

  Kind kind;
  // ToolFileEdited's tool id; empty otherwise.
  std::string tool;

  bool operator==(const NoticeCondition&) const = default;
};

// The condition a daemon notification tells of: a drift entry's tool (from
// its link "vorn://drift/<id>"), an update; none for the others (a cost-cap
// threshold tells of a moment, not a state).
std::optional<NoticeCondition> condition_of(const ipc::NotificationEntry& entry);

}  // namespace vorn::desktop::background
