#include "core/platform/socket_owner.hpp"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace vorn::core::platform {
namespace {

// Addresses as /proc/net shows them: IPv6 bytes, IPv4 mapped into ::ffff:0:0/96.
using Address = std::array<unsigned char, 16>;

std::optional<Address> address_of(std::string_view ip) {
  const std::string text(ip);
  Address out{};
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &v4, 4);
    return out;
  }
  if (inet_pton(AF_INET6, text.c_str(), out.data()) == 1) return out;
  return std::nullopt;
}

std::optional<std::uint32_t> hex_u32(std::string_view text) {
  std::uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// "0100007F:1EC6" (tcp) or 32 hex digits and a port (tcp6). Each group of
// eight digits is one 32-bit word in the kernel's (host) byte order.
bool parse_endpoint(std::string_view text, Address& address, std::uint16_t& port) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view hex = text.substr(0, colon);
  if (hex.size() != 8 && hex.size() != 32) return false;
  address = Address{};
  unsigned char* at = hex.size() == 8 ? address.data() + 12 : address.data();
  if (hex.size() == 8) address[10] = address[11] = 0xff;
  for (std::size_t i = 0; i < hex.size(); i += 8) {
    auto word = hex_u32(hex.substr(i, 8));
    if (!word) return false;
    std::memcpy(at + i / 2, &*word, 4);
  }
  auto p = hex_u32(text.substr(colon + 1));
  if (!p || *p > 0xffff) return false;
  port = static_cast<std::uint16_t>(*p);
  return true;
}

struct Wanted {
  Address local;
  std::uint16_t local_port;
  Address remote;
  std::uint16_t remote_port;
};

template <class T>
bool parse_decimal(const std::string& text, T& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

std::optional<TcpSocketRow> find_in(const std::filesystem::path& table, const Wanted& wanted) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
      continue;
    }
    Address local_address{}, remote_address{};
    std::uint16_t local_port = 0, remote_port = 0;
    if (!parse_endpoint(local, local_address, local_port) || !parse_endpoint(remote, remote_address, remote_port)) {
      continue;
    }
    if (local_address != wanted.local || local_port != wanted.local_port) continue;
    if (remote_address != wanted.remote || remote_port != wanted.remote_port) continue;
    TcpSocketRow row;
    if (!parse_decimal(uid, row.uid) || !parse_decimal(inode, row.inode)) continue;
    return row;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TcpSocketRow> tcp_socket_row(std::string_view local_ip, std::uint16_t local_port,
                                           std::string_view remote_ip, std::uint16_t remote_port,
                                           const std::filesystem::path& proc_root) {
  auto local = address_of(local_ip);
  auto remote = address_of(remote_ip);
  if (!local || !remote) return std::nullopt;
  const Wanted wanted{*local, local_port, *remote, remote_port};
  for (const char* table : {"net/tcp", "net/tcp6"}) {
    if (auto row = find_in(proc_root / table, wanted)) return row;
  }
  return std::nullopt;
}

std::optional<uid_t> tcp_server_owner(const TcpConnection& connection, const std::filesystem::path& proc_root) {
  auto row = tcp_socket_row(connection.server_ip, connection.server_port, connection.client_ip, connection.client_port,
                            proc_root);
  if (!row) return std::nullopt;
  return row->uid;
}

}  // namespace vorn::core::platform
