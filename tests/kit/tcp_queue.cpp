#include "tests/kit/tcp_queue.hpp"

#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

namespace vorn::testkit {

std::optional<std::size_t> unread_bytes(std::uint16_t local_port, std::uint16_t remote_port) {
  // Addresses as the kernel writes them: 127.0.0.1 in the host's byte order
  // (little-endian here), then the port.
  const std::string local = fmt::format("0100007F:{:04X}", local_port);
  const std::string remote = fmt::format("0100007F:{:04X}", remote_port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, at, peer, state, queues;
    fields >> slot >> at >> peer >> state >> queues;
    if (at != local || peer != remote) continue;
    // "tx_queue:rx_queue", in hexadecimal.
    const std::size_t colon = queues.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return std::stoul(queues.substr(colon + 1), nullptr, 16);
  }
  return std::nullopt;
}

}  // namespace vorn::testkit
