#pragma once

#include <sys/types.h>

#include <cstdint>

namespace vorn::testkit {

inline constexpr uid_t kNobody = 65534;

// Forks a child that listens on 127.0.0.1:`port` as `uid` (needs root),
// writes one byte to `ready` once it listens, accepts one connection and
// writes to `report` how many bytes (a long) it then received.
pid_t fork_listener_as(uid_t uid, std::uint16_t port, int ready, int report);

}  // namespace vorn::testkit
