#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "daemon/state/proxy_config.hpp"

namespace vorn::daemon {

// The proxy's state, read by every data-plane request and set by the
// control API. What must act on a change at once (the data plane's waiting
// line, on a stop) watches it. Safe from any thread.
class ProxyStateCell {
 public:
  using Watcher = std::function<void(ProxyState)>;

  explicit ProxyStateCell(ProxyState initial) : state_(initial) {}
  ProxyStateCell(const ProxyStateCell&) = delete;
  ProxyStateCell& operator=(const ProxyStateCell&) = delete;

  ProxyState get() const;
  // Sets the state, then tells every watcher, outside the lock.
  void set(ProxyState next);
  // `watcher` is told each state set from now on; it must not set one.
  void watch(Watcher watcher);

 private:
  mutable std::mutex mutex_;
  ProxyState state_;
  std::vector<Watcher> watchers_;
};

}  // namespace vorn::daemon
