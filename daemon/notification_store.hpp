#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_format.hpp"
#include "ipc/notification_records.hpp"

namespace vorn::daemon {

using ipc::notification_kind_name;
using ipc::NotificationEntry;
using ipc::NotificationKind;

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
