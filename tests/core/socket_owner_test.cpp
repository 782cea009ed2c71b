#include "core/platform/socket_owner.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/platform/process_scan.hpp"
#include "core/platform/unique_fd.hpp"
#include "tests/kit/foreign_client.hpp"
#include "tests/kit/foreign_listener.hpp"
#include "tests/kit/loopback_client.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/kit/wait_limit.hpp"

namespace vorn::core::platform {
namespace {

using testkit::LoopbackClient;

// A listener on the loopback address of `family`, any port (IPv6 only for
// IPv6).
struct LoopbackListener {
  UniqueFd fd;
  std::uint16_t port = 0;

  explicit LoopbackListener(int family) : fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      std::memcpy(&address, &v4, sizeof v4);
      length = sizeof v4;
    } else {
      const int only = 1;
      setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
      sockaddr_in6 v6{};
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      std::memcpy(&address, &v6, sizeof v6);
      length = sizeof v6;
    }
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd.get(), 4) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      fd.reset();
      return;
    }
    port = SocketAddress::from(reinterpret_cast<sockaddr*>(&address), length).port();
  }

  // The next connection, once one comes within the wait limit.
  UniqueFd accept_within(const std::future<testkit::ForeignExchange>* client = nullptr) const {
    const auto deadline = std::chrono::steady_clock::now() + testkit::kWaitLimit;
    pollfd ready{fd.get(), POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
      if (poll(&ready, 1, 20) == 1) return UniqueFd(accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
      // A client that gave up will not come.
      if (client && client->wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
    }
    return UniqueFd();
  }
};

constexpr OwnerSource kSources[] = {OwnerSource::SockDiag, OwnerSource::ProcTable};

std::string source_name(OwnerSource source) { return source == OwnerSource::SockDiag ? "sock_diag" : "/proc"; }

bool ipv6_loopback_here() { return static_cast<bool>(LoopbackListener(AF_INET6).fd); }

// The two questions, each asked of a connection it is asked of in use.
enum class Question {
  // The daemon's: who is at the other end of the connection it accepted.
  PeerOfAccepted,
  // The desktop's: who serves the connection it opened, before the server
  // accepts it and after.
  ServerOfConnected,
};

struct Asked {
  std::optional<uid_t> before_accept;  // the desktop's question only
  PeerOwner answer;
};

Asked ask(const SocketOwners& owners, Question question, LoopbackClient kind) {
  const LoopbackListener listener(testkit::on_ipv6_loopback(kind) ? AF_INET6 : AF_INET);
  const UniqueFd client(testkit::connect_loopback(kind, listener.port));
  if (!listener.fd || !client) {
    ADD_FAILURE() << "no connection";
    return {};
  }
  Asked asked;
  const auto client_ends = tcp_ends_of(client.get());
  if (question == Question::ServerOfConnected && client_ends) asked.before_accept = owners.server_of(*client_ends);
  const UniqueFd accepted = listener.accept_within();
  if (question == Question::PeerOfAccepted) {
    asked.answer = owners.peer_of(accepted.get());
  } else if (client_ends) {
    asked.answer.uid = owners.server_of(*client_ends);
  }
  return asked;
}

// Both questions, for every kind of client a user's tools connect with,
// from both sources: the first question a look-up answers and one after a
// plain connection alike.
TEST(SocketOwners, TellTheUserOfEitherEndOfEveryKindOfLoopbackConnection) {
  const LoopbackClient kinds[] = {LoopbackClient::IPv4, LoopbackClient::MappedIPv6, LoopbackClient::IPv4OnLo,
                                  LoopbackClient::IPv6, LoopbackClient::IPv6OnLo};
  const bool ipv6 = ipv6_loopback_here();
  for (const auto source : kSources) {
    for (const auto question : {Question::PeerOfAccepted, Question::ServerOfConnected}) {
      for (const auto kind : kinds) {
        if (testkit::on_ipv6_loopback(kind) && !ipv6) continue;
        SCOPED_TRACE(std::string(testkit::client_name(kind)) + ", " + source_name(source) +
                     (question == Question::PeerOfAccepted ? ", peer of the accepted" : ", server of the opened"));
        const auto owners = kernel_socket_owners(source);
        for (const char* when : {"first", "after a plain one"}) {
          SCOPED_TRACE(when);
          const Asked asked = ask(*owners, question, kind);
          EXPECT_EQ(asked.answer.uid, geteuid());
          EXPECT_FALSE(asked.answer.closed);
          if (question == Question::ServerOfConnected) {
            EXPECT_EQ(asked.before_accept, geteuid());
          }
          ask(*owners, question, LoopbackClient::IPv4);
        }
      }
    }
  }
}

// Another account's client, in each form, and another account's listener.
TEST(SocketOwners, TellAnotherUsersEnd) {
  bool second_user = true;
  for (const auto source : kSources) {
    for (const auto kind : {LoopbackClient::IPv4, LoopbackClient::MappedIPv6, LoopbackClient::IPv4OnLo,
                            LoopbackClient::IPv6, LoopbackClient::IPv6OnLo}) {
      if (testkit::on_ipv6_loopback(kind) && !ipv6_loopback_here()) continue;
      SCOPED_TRACE(std::string(testkit::client_name(kind)) + ", " + source_name(source));
      const LoopbackListener listener(testkit::on_ipv6_loopback(kind) ? AF_INET6 : AF_INET);
      ASSERT_TRUE(listener.fd);
      // The client holds its socket until our end closes.
      auto client = std::async(std::launch::async, [&] {
        return testkit::exchange_as(testkit::kNobody, listener.port, "hello", kind);
      });
      UniqueFd accepted = listener.accept_within(&client);
      const PeerOwner peer = accepted ? kernel_socket_owners(source)->peer_of(accepted.get()) : PeerOwner{};
      accepted.reset();
      second_user = client.get().ran_as_user;
      if (!second_user) GTEST_SKIP() << "this process cannot take a second uid (it needs to be root)";
      EXPECT_EQ(peer.uid, testkit::kNobody);
    }
    for (const auto on : {testkit::ForeignListener::On::IPv4Loopback, testkit::ForeignListener::On::IPv6Loopback}) {
      const bool v6 = on == testkit::ForeignListener::On::IPv6Loopback;
      if (v6 && !ipv6_loopback_here()) continue;
      SCOPED_TRACE(std::string(v6 ? "a listener on [::1], " : "a listener on 127.0.0.1, ") + source_name(source));
      const std::uint16_t port = LoopbackListener(v6 ? AF_INET6 : AF_INET).port;  // free a moment ago
      testkit::ForeignListener holder(testkit::kNobody, port, on);
      ASSERT_TRUE(holder.listening());
      const auto owners = kernel_socket_owners(source);
      const auto address = SocketAddress::parse(v6 ? "::1" : "127.0.0.1", port);
      EXPECT_EQ(owners->listener_at(*address), testkit::kNobody);
      const UniqueFd client(testkit::connect_loopback(v6 ? LoopbackClient::IPv6 : LoopbackClient::IPv4, port));
      ASSERT_TRUE(client);
      EXPECT_EQ(owners->server_of(*tcp_ends_of(client.get())), testkit::kNobody);
    }
  }
}

// A peer that left before the look-up is told apart from one that cannot
// be found: it closed the connection.
TEST(SocketOwners, TellAPeerThatLeftFromOneNotFound) {
  struct Row {
    const char* name;
    bool reset;  // closed with a reset instead of a FIN
  };
  for (const auto source : kSources) {
    for (const Row& row : {Row{"closed", false}, Row{"reset", true}}) {
      SCOPED_TRACE(std::string(row.name) + ", " + source_name(source));
      const LoopbackListener listener(AF_INET);
      UniqueFd client(testkit::connect_loopback(LoopbackClient::IPv4, listener.port));
      ASSERT_TRUE(client);
      if (row.reset) {
        const linger abort{1, 0};
        setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
      client.reset();
      const UniqueFd accepted = listener.accept_within();
      ASSERT_TRUE(accepted);
      const PeerOwner peer = kernel_socket_owners(source)->peer_of(accepted.get());
      EXPECT_EQ(peer.uid, std::nullopt);
      EXPECT_TRUE(peer.closed);
    }
    SCOPED_TRACE("not a connected TCP socket, " + source_name(source));
    const auto owners = kernel_socket_owners(source);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const UniqueFd read_end(pipe_ends[0]), write_end(pipe_ends[1]);
    EXPECT_EQ(owners->peer_of(read_end.get()).uid, std::nullopt);
    EXPECT_FALSE(owners->peer_of(read_end.get()).closed);
    const UniqueFd unconnected(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(owners->peer_of(unconnected.get()).uid, std::nullopt);
    const auto nowhere = SocketAddress::parse("127.0.0.1", 9);
    EXPECT_EQ(owners->listener_at(*nowhere), std::nullopt);
  }
}

// The desktop's watch of a daemon it found: the listener's socket, then the
// process holding it. A listener of another process, and a port nothing
// listens on.
TEST(SocketOwners, NameTheProcessThatListens) {
  const LoopbackListener ours(AF_INET);
  ASSERT_TRUE(ours.fd);
  const auto at = *SocketAddress::parse("127.0.0.1", ours.port);
  const auto inode = listener_inode(at);
  ASSERT_TRUE(inode);
  EXPECT_EQ(process_holding_socket(*inode), ::getpid());

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    const LoopbackListener theirs(AF_INET);
    (void)!::write(ready[1], &theirs.port, sizeof theirs.port);
    ::pause();
    ::_exit(0);
  }
  std::uint16_t port = 0;
  ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  const auto theirs = listener_inode(*SocketAddress::parse("127.0.0.1", port));
  const auto holder = theirs ? process_holding_socket(*theirs) : std::nullopt;
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(holder, other);

  std::uint16_t closed_port = 0;
  {
    const LoopbackListener closed(AF_INET);
    closed_port = closed.port;
  }
  EXPECT_EQ(listener_inode(*SocketAddress::parse("127.0.0.1", closed_port)), std::nullopt);
  EXPECT_EQ(process_holding_socket(0), std::nullopt);
}

constexpr char kHeader[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// The rows of /proc/net/tcp{,6}, where the kernel has no TCP sock_diag.
TEST(SocketOwners, ReadTheProcRows) {
  testkit::ScratchHome scratch;
  const auto proc = scratch.home() / "proc";
  // 127.0.0.1:7878 is 0100007F:1EC6; the client's port 40000 is 9C40.
  testkit::write_file(proc / "net" / "tcp",
                      std::string(kHeader) +
                          "   0: 0100007F:1EC6 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 1 1\n"
                          "   1: 0100007F:9C40 0100007F:1EC6 01 00000000:00000000 00:00000000 00000000     0 0 2 1\n"
                          "   2: 0100007F:1EC6 0100007F:9C41 01 00000000:00000000 00:00000000 00000000  1001 0 3 1\n"
                          "   3: 0100007F:1EC6 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0 0 0 1\n"
                          "   4: 00000000:1EC9 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1005 0 5 1\n");
  testkit::write_file(proc / "net" / "tcp6",
                      std::string(kHeader) +
                          "   0: 0000000000000000FFFF00000100007F:1EC7 0000000000000000FFFF00000100007F:9C40 01 "
                          "00000000:00000000 00:00000000 00000000  1003 0 7 1\n"
                          "   1: 00000000000000000000000001000000:1EC8 00000000000000000000000001000000:9C40 01 "
                          "00000000:00000000 00:00000000 00000000  1004 0 8 1\n");
  struct Row {
    const char* name;
    const char* server;
    std::uint16_t server_port;
    const char* client;
    std::optional<uid_t> owner;
  };
  const Row rows[] = {
      {"accepted: its own row", "127.0.0.1", 7878, "127.0.0.1", 1001},
      // Row 3 waits to be accepted: no process holds it yet.
      {"waiting: the listener's row", "127.0.0.1", 7878, "127.0.0.1", 1000},
      {"dual-stack server", "127.0.0.1", 7879, "127.0.0.1", 1003},
      {"IPv6 loopback", "::1", 7880, "::1", 1004},
      {"waiting at a listener on every address", "127.0.0.1", 7881, "127.0.0.1", 1005},
      {"nothing there", "127.0.0.2", 7878, "127.0.0.1", std::nullopt},
  };
  const auto owners = kernel_socket_owners(OwnerSource::ProcTable, proc);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::uint16_t client_port = std::string_view(row.name).starts_with("accepted") ? 40001 : 40000;
    const TcpEnds ends{*SocketAddress::parse(row.client, client_port), *SocketAddress::parse(row.server, row.server_port)};
    EXPECT_EQ(owners->server_of(ends), row.owner);
  }
  const auto missing = kernel_socket_owners(OwnerSource::ProcTable, scratch.home() / "missing");
  EXPECT_EQ(missing->server_of({*SocketAddress::parse("127.0.0.1", 40000), *SocketAddress::parse("127.0.0.1", 7878)}),
            std::nullopt);
}

}  // namespace
}  // namespace vorn::core::platform
