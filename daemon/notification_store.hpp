#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_format.hpp"

namespace vorn::daemon {

enum class NotificationKind : std::uint8_t {
  DriftDetected = 0,
  BudgetWarning = 1,
  UpdateAvailable = 2,
  SavingsMilestone = 3,
  Info = 4,
  Error = 5,
};

// "drift_detected", "budget_warning", "update_available",
// "savings_milestone", "info", "error".
std::string_view notification_kind_name(NotificationKind kind);

struct NotificationEntry {
  std::string id;
  NotificationKind kind = NotificationKind::Info;
  std::string title;
  std::string body;
  core::UtcTime created_at{};
  bool read = false;
  std::optional<std::string> deep_link;
};

// The notifications the desktop lists and acknowledges. The daemon adds
// none itself; the store only reads and acknowledges.
class NotificationStore {
 public:
  static constexpr std::size_t kReserved = 100;

  NotificationStore() = default;
  // A store holding the given entries, front to back.
  explicit NotificationStore(std::vector<NotificationEntry> entries);

  std::size_t unread_count() const;
  std::vector<NotificationEntry> list(bool unread_only) const;
  // Marks the first entry with that id read and returns it as it now is.
  std::optional<NotificationEntry> mark_read(std::string_view id);
  // Marks every unread entry read; returns how many changed.
  std::uint32_t mark_all_read();

 private:
  mutable std::mutex mutex_;
  std::deque<NotificationEntry> entries_;
};

}  // namespace vorn::daemon
