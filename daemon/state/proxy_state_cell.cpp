/*
 * Keeps the proxy's state under one mutex and calls watchers from a copy of the list, so a watcher
 * may itself call `get` or `watch` without deadlock.
 */
#include "daemon/state/proxy_state_cell.hpp"

namespace vorn::daemon {

ProxyState ProxyStateCell::get() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void ProxyStateCell::set(ProxyState next) {
  std::vector<Watcher> watchers;
  {
    std::lock_guard lock(mutex_);
    state_ = next;
    watchers = watchers_;
  }
  for (const Watcher& watcher : watchers) watcher(next);
}

void ProxyStateCell::watch(Watcher watcher) {
  std::lock_guard lock(mutex_);
  watchers_.push_back(std::move(watcher));
}

}  // namespace vorn::daemon
