#include "core/platform/socket_owner.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/platform/unique_fd.hpp"

namespace vorn::core::platform {
namespace {

// An address in one layout for both families: IPv4 mapped into
// ::ffff:0:0/96, as a dual-stack socket and /proc/net/tcp6 show it.
using Address16 = std::array<unsigned char, 16>;

Address16 mapped(const void* ipv4) {
  Address16 out{};
  out[10] = out[11] = 0xff;
  std::memcpy(out.data() + 12, ipv4, 4);
  return out;
}

Address16 address16(const SocketAddress& address) {
  if (address.family() == AF_INET) {
    return mapped(&reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr);
  }
  Address16 out{};
  std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr, out.size());
  return out;
}

// An address as sock_diag writes it in the layout of `family`.
Address16 address16(int family, const __be32 (&words)[4]) {
  if (family == AF_INET) return mapped(&words[0]);
  Address16 out{};
  std::memcpy(out.data(), words, out.size());
  return out;
}

bool unspecified(const Address16& address) {
  return address == Address16{} || address == mapped("\0\0\0\0");
}

// Who holds one socket, as far as it was found.
struct Found {
  enum class Kind {
    Held,     // a process holds it: `uid` is that process's
    NotHeld,  // it lingers after its process closed it, or waits to be accepted
    Missing,  // the kernel has no such socket
  } kind = Kind::Missing;
  uid_t uid = 0;
};

Found held_or_not(unsigned long inode, uid_t uid) {
  // A socket no process holds has no inode; its uid then tells nothing
  // (some kernels show 0, whoever made it).
  if (inode == 0) return {Found::Kind::NotHeld};
  return {Found::Kind::Held, uid};
}

// The other end has closed the connection: its FIN came, or its reset
// (which leaves no addresses to ask by).
bool other_end_left(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
  if (info.tcpi_state == TCP_CLOSE_WAIT) return true;
  if (info.tcpi_state != TCP_CLOSE) return false;
  int error = 0;
  length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == ECONNRESET;
}

// ---- /proc/net/tcp{,6}

std::optional<std::uint32_t> hex_u32(std::string_view text) {
  std::uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// "0100007F:1EC6" (tcp) or 32 hex digits and a port (tcp6). Each group of
// eight digits is one 32-bit word in the kernel's (host) byte order.
bool parse_endpoint(std::string_view text, Address16& address, std::uint16_t& port) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view hex = text.substr(0, colon);
  if (hex.size() != 8 && hex.size() != 32) return false;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t i = 0; i < hex.size(); i += 8) {
    auto word = hex_u32(hex.substr(i, 8));
    if (!word) return false;
    std::memcpy(bytes.data() + i / 2, &*word, 4);
  }
  address = hex.size() == 8 ? mapped(bytes.data()) : bytes;
  auto p = hex_u32(text.substr(colon + 1));
  if (!p || *p > 0xffff) return false;
  port = static_cast<std::uint16_t>(*p);
  return true;
}

struct ProcRow {
  Address16 local{};
  std::uint16_t local_port = 0;
  Address16 remote{};
  std::uint16_t remote_port = 0;
  unsigned state = 0;
  uid_t uid = 0;
  unsigned long inode = 0;
};

template <class T>
bool parse_number(const std::string& text, T& out, int base = 10) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && ptr == text.data() + text.size();
}

std::optional<ProcRow> parse_row(const std::string& line) {
  std::istringstream fields(line);
  std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
  if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
    return std::nullopt;
  }
  ProcRow row;
  if (!parse_endpoint(local, row.local, row.local_port) || !parse_endpoint(remote, row.remote, row.remote_port) ||
      !parse_number(state, row.state, 16) || !parse_number(uid, row.uid) || !parse_number(inode, row.inode)) {
    return std::nullopt;
  }
  return row;
}

// The first row of `<proc_root>/net/tcp` or `tcp6` that `wanted` takes.
template <class Wanted>
std::optional<ProcRow> find_row(const std::filesystem::path& proc_root, Wanted wanted) {
  for (const char* table : {"net/tcp", "net/tcp6"}) {
    std::ifstream in(proc_root / table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      if (auto row = parse_row(line); row && wanted(*row)) return row;
    }
  }
  return std::nullopt;
}

Found found_in_row(const std::optional<ProcRow>& row) {
  if (!row) return {};
  return held_or_not(row->inode, row->uid);
}

Found connection_in_proc(const std::filesystem::path& proc_root, const SocketAddress& local,
                         const SocketAddress& remote) {
  const Address16 own = address16(local), other = address16(remote);
  return found_in_row(find_row(proc_root, [&](const ProcRow& row) {
    return row.local == own && row.local_port == local.port() && row.remote == other &&
           row.remote_port == remote.port();
  }));
}

constexpr unsigned kListenState = 0x0A;

std::optional<ProcRow> listener_row(const std::filesystem::path& proc_root, const SocketAddress& address) {
  const Address16 wanted = address16(address);
  const auto listening_on = [&](bool exact) {
    return [&, exact](const ProcRow& row) {
      return row.state == kListenState && row.local_port == address.port() &&
             (exact ? row.local == wanted : unspecified(row.local));
    };
  };
  auto row = find_row(proc_root, listening_on(true));
  if (!row) row = find_row(proc_root, listening_on(false));
  return row;
}

Found listener_in_proc(const std::filesystem::path& proc_root, const SocketAddress& address) {
  return found_in_row(listener_row(proc_root, address));
}

// ---- sock_diag

struct DiagAnswer {
  enum class Kind { Unavailable, NotFound, Found } kind = Kind::Unavailable;
  inet_diag_msg socket{};
};

// A netlink socket per thread, opened at its first question and kept:
// opening one costs more than the question itself.
int diag_socket() {
  thread_local UniqueFd netlink;
  if (!netlink) netlink.reset(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  return netlink.get();
}

// Two sockets of this machine talk through the loopback interface, whatever
// their addresses. Asked with its index, the kernel also finds a socket
// bound to it (SO_BINDTODEVICE); one bound to no interface matches any.
unsigned loopback_index() {
  static const unsigned index = ::if_nametoindex("lo");
  return index;
}

void put_address(const SocketAddress& from, __be32 (&address)[4], __be16& port) {
  if (from.family() == AF_INET) {
    address[0] = reinterpret_cast<const sockaddr_in*>(&from.storage)->sin_addr.s_addr;
  } else {
    std::memcpy(address, &reinterpret_cast<const sockaddr_in6*>(&from.storage)->sin6_addr, sizeof address);
  }
  port = htons(from.port());
}

// The answer to request `sequence`; an older one left unread (none should
// be) is skipped.
DiagAnswer read_diag_answer(int netlink, std::uint32_t sequence) {
  using Kind = DiagAnswer::Kind;
  alignas(nlmsghdr) std::array<char, 8192> buffer;
  for (;;) {
    // The kernel answers within the send, so the answer is already queued.
    const ssize_t received = ::recv(netlink, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (received < static_cast<ssize_t>(NLMSG_LENGTH(0))) return {};
    nlmsghdr header;
    std::memcpy(&header, buffer.data(), sizeof header);
    if (header.nlmsg_len > static_cast<std::size_t>(received)) return {};
    if (header.nlmsg_seq != sequence) continue;
    if (header.nlmsg_type == NLMSG_ERROR && header.nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
      nlmsgerr error;
      std::memcpy(&error, buffer.data() + NLMSG_HDRLEN, sizeof error);
      return {error.error == -ENOENT ? Kind::NotFound : Kind::Unavailable};
    }
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return {};
    DiagAnswer answer{Kind::Found};
    std::memcpy(&answer.socket, buffer.data() + NLMSG_HDRLEN, sizeof answer.socket);
    return answer;
  }
}

// ::ffff:a.b.c.d as a.b.c.d: a socket of either family is asked for by
// IPv4 addresses in the IPv4 layout.
SocketAddress unmapped(const SocketAddress& address) {
  const Address16 bytes = address16(address);
  if (address.family() != AF_INET6 || bytes != mapped(bytes.data() + 12)) return address;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(address.port());
  std::memcpy(&v4.sin_addr, bytes.data() + 12, 4);
  return SocketAddress::from(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
}

// One exact look-up (no dump) of the socket whose own end is `local` and
// whose other end is `remote`. Where the kernel has no such socket it may
// answer with the listener on `local`'s port instead.
DiagAnswer ask_sock_diag(const SocketAddress& local, const SocketAddress& remote) {
  const int netlink = diag_socket();
  if (netlink < 0) return {};
  thread_local std::uint32_t sequence = 0;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = ++sequence;
  request.body.sdiag_family = static_cast<__u8>(local.family());
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0u;
  inet_diag_sockid& id = request.body.id;
  put_address(local, id.idiag_src, id.idiag_sport);
  put_address(remote, id.idiag_dst, id.idiag_dport);
  id.idiag_if = loopback_index();
  id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof request)) {
    return {};
  }
  return read_diag_answer(netlink, sequence);
}

// The kernel answers in the layout of the socket it found: an IPv6 socket
// connected to 127.0.0.1 comes back as ::ffff:127.0.0.1 to a question
// asked in IPv4's.
bool is_connection(const inet_diag_msg& socket, const SocketAddress& local, const SocketAddress& remote) {
  const auto& id = socket.id;
  return ntohs(id.idiag_sport) == local.port() && ntohs(id.idiag_dport) == remote.port() &&
         address16(socket.idiag_family, id.idiag_src) == address16(local) &&
         address16(socket.idiag_family, id.idiag_dst) == address16(remote);
}

bool is_listener(const inet_diag_msg& socket, const SocketAddress& address) {
  return socket.idiag_state == TCP_LISTEN && ntohs(socket.id.idiag_sport) == address.port();
}

// The address of `family` that names no host, port 0.
SocketAddress anywhere(int family) {
  sockaddr_storage none{};
  none.ss_family = static_cast<sa_family_t>(family);
  return SocketAddress::from(reinterpret_cast<const sockaddr*>(&none),
                             family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
}

class KernelSocketOwners final : public SocketOwners {
 public:
  KernelSocketOwners(OwnerSource source, std::filesystem::path proc_root)
      : source_(source), proc_root_(std::move(proc_root)) {}

  PeerOwner peer_of(int fd) const override {
    const auto ends = tcp_ends_of(fd);
    if (!ends) return {std::nullopt, other_end_left(fd)};
    // The peer's socket has our other end as its own.
    const Found peer = connection(ends->other, ends->own);
    switch (peer.kind) {
      case Found::Kind::Held: return {peer.uid};
      case Found::Kind::NotHeld: return {std::nullopt, true};
      case Found::Kind::Missing: return {std::nullopt, other_end_left(fd)};
    }
    return {};
  }

  std::optional<uid_t> server_of(const TcpEnds& ends) const override {
    if (const Found server = connection(ends.other, ends.own); server.kind == Found::Kind::Held) return server.uid;
    return listener_at(ends.other);
  }

  std::optional<uid_t> listener_at(const SocketAddress& address) const override {
    const Found found = listener(address);
    if (found.kind == Found::Kind::Held) return found.uid;
    return std::nullopt;
  }

 private:
  Found connection(const SocketAddress& local, const SocketAddress& remote) const {
    if (source_ == OwnerSource::SockDiag) {
      const DiagAnswer answer = ask_sock_diag(local, remote);
      if (answered(answer)) {
        // Not that connection: the listener on its port.
        if (answer.kind == DiagAnswer::Kind::Found && !is_connection(answer.socket, local, remote)) return {};
        return found_in(answer);
      }
    }
    return connection_in_proc(proc_root_, local, remote);
  }

  Found listener(const SocketAddress& address) const {
    if (source_ == OwnerSource::SockDiag) {
      const SocketAddress local = unmapped(address);
      const DiagAnswer answer = ask_sock_diag(local, anywhere(local.family()));
      if (answered(answer)) {
        if (answer.kind == DiagAnswer::Kind::Found && !is_listener(answer.socket, address)) return {};
        return found_in(answer);
      }
    }
    return listener_in_proc(proc_root_, address);
  }

  // Whether the answer holds; else the rows are read. A kernel without TCP
  // sock_diag answers every question "not found", so that answer counts
  // only once sock_diag has found a socket.
  bool answered(const DiagAnswer& answer) const {
    if (answer.kind == DiagAnswer::Kind::Found) sock_diag_finds_.store(true);
    return answer.kind == DiagAnswer::Kind::Found ||
           (answer.kind == DiagAnswer::Kind::NotFound && sock_diag_finds_.load());
  }

  static Found found_in(const DiagAnswer& answer) {
    if (answer.kind != DiagAnswer::Kind::Found) return {};
    return held_or_not(answer.socket.idiag_inode, answer.socket.idiag_uid);
  }

  OwnerSource source_;
  std::filesystem::path proc_root_;
  mutable std::atomic<bool> sock_diag_finds_{false};
};

}  // namespace

std::optional<TcpEnds> tcp_ends_of(int fd) {
  sockaddr_storage own{}, other{};
  socklen_t own_length = sizeof own, other_length = sizeof other;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_length) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&other), &other_length) != 0) {
    return std::nullopt;
  }
  const auto family = own.ss_family;
  if ((family != AF_INET && family != AF_INET6) || other.ss_family != family) return std::nullopt;
  return TcpEnds{SocketAddress::from(reinterpret_cast<sockaddr*>(&own), own_length),
                 SocketAddress::from(reinterpret_cast<sockaddr*>(&other), other_length)};
}

std::optional<unsigned long> listener_inode(const SocketAddress& address, const std::filesystem::path& proc_root) {
  const auto row = listener_row(proc_root, address);
  if (!row || row->inode == 0) return std::nullopt;
  return row->inode;
}

std::shared_ptr<const SocketOwners> kernel_socket_owners(OwnerSource source, std::filesystem::path proc_root) {
  return std::make_shared<const KernelSocketOwners>(source, std::move(proc_root));
}

}  // namespace vorn::core::platform
