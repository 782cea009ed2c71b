#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vorn::testkit {

// The bytes that the socket on 127.0.0.1:`local_port`, connected to
// 127.0.0.1:`remote_port`, has received and its program not yet read, as
// /proc/net/tcp shows them; none when there is no such socket. Tells from
// outside a server when it has read a request sent to it.
std::optional<std::size_t> unread_bytes(std::uint16_t local_port, std::uint16_t remote_port);

}  // namespace vorn::testkit
