#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tests/kit/loopback_client.hpp"

namespace vorn::testkit {

// What a client of another user got from a loopback server.
struct ForeignExchange {
  // False when this process may not take another uid (it is not root, or
  // root only of a user namespace that maps no other user): nothing was tried.
  bool ran_as_user = false;
  bool connected = false;
  // Everything the server sent before it closed the connection.
  std::string received;
};

// Runs a child process as `uid` (and its group) that connects to the
// loopback server at `port` with a socket of `kind`, sends `request` and
// reads until the server closes (or the wait limit passes). Ask for
// "Connection: close" to end a served exchange.
ForeignExchange exchange_as(uid_t uid, std::uint16_t port, const std::string& request,
                            LoopbackClient kind = LoopbackClient::IPv4);

}  // namespace vorn::testkit
