/*
 * Admits a connected socket only when its peer's uid equals the stored one. The socket-owner
 * lookup supplies the uid; a refusal goes to report_refusal, unless the peer had already closed,
 * and is warned about at most once per interval for each owner.
 */
#include "daemon/http/own_user_gate.hpp"

#include <unistd.h>

#include "core/log.hpp"
#include "daemon/logging/logging.hpp"

namespace vorn::daemon {
namespace {

constexpr std::chrono::minutes kReportInterval{1};

}  // namespace

OwnUserGate::OwnUserGate(std::shared_ptr<const core::platform::SocketOwners> owners, uid_t user,
                         std::shared_ptr<const core::Clock> clock)
    : owners_(std::move(owners)), user_(user), clock_(std::move(clock)) {}

std::shared_ptr<OwnUserGate> OwnUserGate::for_this_process() {
  return std::make_shared<OwnUserGate>(core::platform::kernel_socket_owners(), geteuid());
}

bool OwnUserGate::admits(int fd) {
  const core::platform::PeerOwner peer = owners_->peer_of(fd);
  // An owner that was not found is an empty optional, which equals no uid, so it falls through to
  // the refusal.
  if (peer.uid == user_) return true;
  if (peer.closed) {
    log::debug(kLogTarget, "dropped a connection that closed before its user was looked up");
  } else {
    report_refusal(peer.uid);
  }
  return false;
}

void OwnUserGate::report_refusal(std::optional<uid_t> owner) {
  const auto now = clock_->steady_now();
  {
    std::lock_guard lock(mutex_);
    // Dropping expired entries first means the emplace below fails only for an owner reported less
    // than a minute ago, and old uids do not pile up in the map.
    std::erase_if(last_reported_, [&](const auto& entry) { return now - entry.second >= kReportInterval; });
    if (!last_reported_.emplace(owner, now).second) return;
  }
  if (owner) {
    log::warn(kLogTarget, "refused a connection of another user: only the user who runs the daemon is served",
              {{"uid", *owner}, {"daemon_uid", user_}});
  } else {
    log::warn(kLogTarget, "refused a connection whose user could not be found");
  }
}

}  // namespace vorn::daemon
