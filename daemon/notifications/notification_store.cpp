/*
 * Keeps the newest notifications up to a fixed number and passes changes on to an optional keeper.
 * mutex_ guards the queue, while keeping_ spans a change together with its keeper call, so the
 * keeper hears of changes in the order they were made. Methods that change entries take keeping_
 * first and mutex_ inside it. Readers take mutex_ alone, so a slow keeper call does not hold them
 * up.
 */
#include "daemon/notifications/notification_store.hpp"

#include <algorithm>

namespace vorn::daemon {

NotificationStore::NotificationStore(std::vector<NotificationEntry> entries,
                                     std::shared_ptr<NotificationKeeper> keeper)
    : keeper_(std::move(keeper)) {
  // New entries go to the back, so the surplus is cut from the front: with kKept + 3 entries the
  // first three are skipped.
  const std::size_t skip = entries.size() > kKept ? entries.size() - kKept : 0;
  entries_.assign(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(skip)),
                  std::make_move_iterator(entries.end()));
}

void NotificationStore::add(NotificationEntry entry) { add_locked(entry, false); }

bool NotificationStore::add_once(NotificationEntry entry) { return add_locked(entry, true); }

bool NotificationStore::add_locked(NotificationEntry& entry, bool once) {
  std::lock_guard keeping(keeping_);
  {
    std::lock_guard lock(mutex_);
    const auto same = [&](const NotificationEntry& e) { return e.id == entry.id; };
    // The test and the insertion share one lock, so two callers with the same id cannot both add
    // it. Without once, a repeated id is stored again.
    if (once && std::any_of(entries_.begin(), entries_.end(), same)) return false;
    // Copied rather than moved, because the keeper still needs the entry below.
    entries_.push_back(entry);
    while (entries_.size() > kKept) entries_.pop_front();
  }
  if (keeper_) keeper_->notification_added(entry);
  return true;
}

bool NotificationStore::holds(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const NotificationEntry& e) { return e.id == id; });
}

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
  std::lock_guard keeping(keeping_);
  std::optional<NotificationEntry> found;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const NotificationEntry& e) { return e.id == id; });
    // An unknown id leaves before the keeper is called.
    if (it == entries_.end()) return std::nullopt;
    it->read = true;
    found = *it;
  }
  if (keeper_) keeper_->notification_read(id);
  return found;
}

std::uint32_t NotificationStore::mark_all_read() {
  std::lock_guard keeping(keeping_);
  std::uint32_t changed = 0;
  {
    std::lock_guard lock(mutex_);
    for (NotificationEntry& e : entries_) {
      if (!e.read) {
        e.read = true;
        ++changed;
      }
    }
  }
  // The keeper is not called when no entry changed.
  if (keeper_ && changed > 0) keeper_->all_notifications_read();
  return changed;
}

}  // namespace vorn::daemon
