#include "core/platform/peer_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/platform/socket_owner.hpp"
#include "core/platform/unique_fd.hpp"

namespace vorn::core::platform {
namespace {

// The two ends of a connection as our socket sees them.
struct Ends {
  sockaddr_storage own{};
  sockaddr_storage other{};
};

std::optional<Ends> ends_of(int fd) {
  Ends ends;
  socklen_t length = sizeof ends.own;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ends.own), &length) != 0) return std::nullopt;
  length = sizeof ends.other;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&ends.other), &length) != 0) return std::nullopt;
  const auto family = ends.own.ss_family;
  if ((family != AF_INET && family != AF_INET6) || ends.other.ss_family != family) return std::nullopt;
  return ends;
}

// The address (in the kernel's four words) and the port, both in network
// byte order.
void put_address(const sockaddr_storage& from, __be32 (&address)[4], __be16& port) {
  if (from.ss_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, &from, sizeof v4);
    address[0] = v4.sin_addr.s_addr;
    port = v4.sin_port;
  } else {
    sockaddr_in6 v6;
    std::memcpy(&v6, &from, sizeof v6);
    std::memcpy(address, &v6.sin6_addr, sizeof v6.sin6_addr);
    port = v6.sin6_port;
  }
}

struct TextEnd {
  std::string ip;
  std::uint16_t port = 0;
};

TextEnd text_of(const sockaddr_storage& from) {
  __be32 address[4] = {};
  __be16 port = 0;
  put_address(from, address, port);
  std::array<char, INET6_ADDRSTRLEN> text{};
  inet_ntop(from.ss_family, address, text.data(), text.size());
  return {text.data(), ntohs(port)};
}

// The peer's socket has our remote end as its own.
std::optional<uid_t> owner_from_proc(const Ends& ends, const std::filesystem::path& proc_root) {
  const TextEnd peer = text_of(ends.other);
  const TextEnd us = text_of(ends.own);
  const auto row = tcp_socket_row(peer.ip, peer.port, us.ip, us.port, proc_root);
  if (!row || row->inode == 0) return std::nullopt;
  return row->uid;
}

struct DiagAnswer {
  enum class Kind { Unavailable, NotFound, NotHeld, Held } kind = Kind::Unavailable;
  uid_t uid = 0;
};

bool same_socket(const inet_diag_sockid& a, const inet_diag_sockid& b) {
  return a.idiag_sport == b.idiag_sport && a.idiag_dport == b.idiag_dport &&
         std::memcmp(a.idiag_src, b.idiag_src, sizeof a.idiag_src) == 0 &&
         std::memcmp(a.idiag_dst, b.idiag_dst, sizeof a.idiag_dst) == 0;
}

// A netlink socket per thread, opened at its first look-up and kept: opening
// one costs more than the look-up itself.
int diag_socket() {
  thread_local UniqueFd netlink;
  if (!netlink) netlink.reset(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  return netlink.get();
}

// The answer to request `sequence`; an older one that was left unread (none
// should be) is skipped.
DiagAnswer read_diag_answer(int netlink, const inet_diag_sockid& wanted, std::uint32_t sequence) {
  using Kind = DiagAnswer::Kind;
  alignas(nlmsghdr) std::array<char, 8192> buffer;
  for (;;) {
    // The kernel answers within the send, so the answer is already queued.
    const ssize_t received = recv(netlink, buffer.data(), buffer.size(), MSG_DONTWAIT);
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
    inet_diag_msg found;
    std::memcpy(&found, buffer.data() + NLMSG_HDRLEN, sizeof found);
    // The kernel falls back to a listener on the port; that is no peer.
    if (!same_socket(found.id, wanted)) return {Kind::NotFound};
    if (found.idiag_inode == 0) return {Kind::NotHeld};
    return {Kind::Held, found.idiag_uid};
  }
}

// One exact look-up (no dump) of the peer's socket by its four-tuple.
DiagAnswer ask_sock_diag(const Ends& ends) {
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
  request.body.sdiag_family = static_cast<__u8>(ends.own.ss_family);
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0u;
  inet_diag_sockid& id = request.body.id;
  put_address(ends.other, id.idiag_src, id.idiag_sport);
  put_address(ends.own, id.idiag_dst, id.idiag_dport);
  id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(netlink, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof request)) {
    return {};
  }
  return read_diag_answer(netlink, id, sequence);
}

class KernelPeerOwner final : public PeerOwner {
 public:
  KernelPeerOwner(PeerOwnerSource source, std::filesystem::path proc_root)
      : source_(source), proc_root_(std::move(proc_root)) {}

  std::optional<uid_t> uid_of_peer(int fd) const override {
    const auto ends = ends_of(fd);
    if (!ends) return std::nullopt;
    if (source_ == PeerOwnerSource::ProcTable) return owner_from_proc(*ends, proc_root_);
    using Kind = DiagAnswer::Kind;
    const DiagAnswer answer = ask_sock_diag(*ends);
    if (answer.kind == Kind::Held || answer.kind == Kind::NotHeld) sock_diag_finds_.store(true);
    if (answer.kind == Kind::Held) return answer.uid;
    if (answer.kind == Kind::NotHeld) return std::nullopt;
    // A kernel without TCP sock_diag answers every look-up "not found", so
    // that answer counts only once sock_diag has found a socket.
    if (answer.kind == Kind::NotFound && sock_diag_finds_.load()) return std::nullopt;
    return owner_from_proc(*ends, proc_root_);
  }

 private:
  PeerOwnerSource source_;
  std::filesystem::path proc_root_;
  mutable std::atomic<bool> sock_diag_finds_{false};
};

}  // namespace

std::shared_ptr<const PeerOwner> kernel_peer_owner(PeerOwnerSource source, std::filesystem::path proc_root) {
  return std::make_shared<const KernelPeerOwner>(source, std::move(proc_root));
}

}  // namespace vorn::core::platform
