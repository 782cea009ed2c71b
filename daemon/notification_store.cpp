/*
 * Lists and acknowledges notifications held in a queue behind one mutex. Each method keeps the
 * lock for its whole scan and returns counts or copies, so a caller never holds a reference into
 * the queue.
 */
#include "daemon/notification_store.hpp"

#include <algorithm>

namespace vorn::daemon {

NotificationStore::NotificationStore(std::vector<NotificationEntry> entries)
    : entries_(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end())) {}

std::size_t NotificationStore::unread_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const NotificationEntry& e) { return !e.read; }));
}

std::vector<NotificationEntry> NotificationStore::list(bool unread_only) const {
  std::lock_guard lock(mutex_);
  std::vector<NotificationEntry> out;
  for (const NotificationEntry& e : entries_) {
    if (!unread_only || !e.read) out.push_back(e);
  }
  return out;
}

std::optional<NotificationEntry> NotificationStore::mark_read(std::string_view id) {
  std::lock_guard lock(mutex_);
  for (NotificationEntry& e : entries_) {
    // The scan stops at the first match, so a later entry with the same id keeps its state. An
    // entry that was already read is returned as well.
    if (e.id == id) {
      e.read = true;
      return e;
    }
  }
  return std::nullopt;
}

std::uint32_t NotificationStore::mark_all_read() {
  std::lock_guard lock(mutex_);
  std::uint32_t changed = 0;
  for (NotificationEntry& e : entries_) {
    if (!e.read) {
      e.read = true;
      ++changed;
    }
  }
  return changed;
}

}  // namespace vorn::daemon
