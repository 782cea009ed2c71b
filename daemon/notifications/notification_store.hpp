#pragma once

#include <cstdint>
#include <deque>
#include <memory>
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

// Where the store's changes are kept beyond the process (the history).
// Called after each change, outside the store's lock, in the order made.
class NotificationKeeper {
 public:
  virtual ~NotificationKeeper() = default;
  virtual void notification_added(const NotificationEntry& entry) = 0;
  // The first entry with this id was marked read.
  virtual void notification_read(std::string_view id) = 0;
  virtual void all_notifications_read() = 0;
};

// The notifications the desktop lists and acknowledges, oldest first: the
// newest 100, kept by the history so an unread one outlives a restart.
class NotificationStore {
 public:
  static constexpr std::size_t kKept = 100;

  NotificationStore() = default;
  // A store holding the given entries, front to back (the newest 100 of
  // them), whose changes go to `keeper` when there is one.
  explicit NotificationStore(std::vector<NotificationEntry> entries,
                             std::shared_ptr<NotificationKeeper> keeper = nullptr);

  // Appends the entry, dropping the oldest beyond 100.
  void add(NotificationEntry entry);
  // Appends the entry unless one with its id is kept already: an event
  // named by its id is told once, also across restarts. Whether it was added.
  bool add_once(NotificationEntry entry);
  // Whether an entry with this id is kept.
  bool holds(std::string_view id) const;
  std::size_t unread_count() const;
  std::vector<NotificationEntry> list(bool unread_only) const;
  // Marks the first entry with that id read and returns it as it now is.
  std::optional<NotificationEntry> mark_read(std::string_view id);
  // Marks every unread entry read; returns how many changed.
  std::uint32_t mark_all_read();

 private:
  bool add_locked(NotificationEntry& entry, bool once);

  std::shared_ptr<NotificationKeeper> keeper_;
  // Held while a change is made and handed to the keeper, so the keeper
  // gets the changes in the order they were made.
  std::mutex keeping_;
  mutable std::mutex mutex_;
  std::deque<NotificationEntry> entries_;
};

}  // namespace vorn::daemon
