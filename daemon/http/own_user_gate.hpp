#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/clock.hpp"
#include "core/platform/socket_owner.hpp"

namespace vorn::daemon {

// Lets a loopback connection in only when the socket at its other end
// belongs to the user who runs the daemon. Every local user can reach the
// loopback interface, and the data plane spends this user's key; root gets
// no exception, and a connection whose owner cannot be found stays out.
class OwnUserGate {
 public:
  OwnUserGate(std::shared_ptr<const core::platform::SocketOwners> owners, uid_t user,
              std::shared_ptr<const core::Clock> clock = core::system_clock());

  // The effective user of this process, as the kernel sees it.
  static std::shared_ptr<OwnUserGate> for_this_process();

  // Whether the connected socket `fd` may be served. A refusal is logged
  // once per refused uid and minute, so a flood of them writes no flood of
  // lines; a connection its peer closed before it was looked up (a check
  // that something listens) is dropped with no more than a DEBUG line.
  // Safe from any thread.
  bool admits(int fd);

 private:
  void report_refusal(std::optional<uid_t> owner);

  std::shared_ptr<const core::platform::SocketOwners> owners_;
  uid_t user_;
  std::shared_ptr<const core::Clock> clock_;
  std::mutex mutex_;
  // When each uid (none: owner not found) was last reported.
  std::map<std::optional<uid_t>, std::chrono::steady_clock::time_point> last_reported_;
};

}  // namespace vorn::daemon
