#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/platform/peer_owner.hpp"
#include "core/platform/unique_fd.hpp"
#include "tests/kit/foreign_client.hpp"
#include "tests/kit/foreign_listener.hpp"
#include "tests/kit/wait_limit.hpp"

namespace vorn::core::platform {
namespace {

// A listener on the loopback address of `family`, any port.
struct LoopbackListener {
  UniqueFd fd;
  sockaddr_storage address{};
  socklen_t length = 0;

  explicit LoopbackListener(int family) : fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (family == AF_INET) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      std::memcpy(&address, &v4, sizeof v4);
      length = sizeof v4;
    } else {
      sockaddr_in6 v6{};
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      std::memcpy(&address, &v6, sizeof v6);
      length = sizeof v6;
    }
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd.get(), 4) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      fd.reset();
    }
  }

  std::uint16_t port() const {
    sockaddr_in v4;
    std::memcpy(&v4, &address, sizeof v4);  // the port sits at the same place in both forms
    return ntohs(v4.sin_port);
  }

  UniqueFd connect_client() const {
    UniqueFd client(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connect(client.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) client.reset();
    return client;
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

constexpr PeerOwnerSource kSources[] = {PeerOwnerSource::SockDiag, PeerOwnerSource::ProcTable};

std::string source_name(PeerOwnerSource source) {
  return source == PeerOwnerSource::SockDiag ? "sock_diag" : "/proc";
}

TEST(PeerOwner, TellsTheUserAtTheOtherEndOfALoopbackConnection) {
  struct Row {
    const char* name;
    int family;
    bool client_closed;
    std::optional<uid_t> owner;
  };
  const Row rows[] = {
      {"IPv4 loopback", AF_INET, false, geteuid()},
      {"IPv6 loopback", AF_INET6, false, geteuid()},
      // A closed socket lingers for a while with uid 0: that is no owner.
      {"client closed: not found", AF_INET, true, std::nullopt},
  };
  for (const auto source : kSources) {
    const auto owners = kernel_peer_owner(source);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", " + source_name(source));
      const LoopbackListener listener(row.family);
      ASSERT_TRUE(listener.fd);
      UniqueFd client = listener.connect_client();
      ASSERT_TRUE(client);
      const UniqueFd accepted = listener.accept_within();
      ASSERT_TRUE(accepted);
      if (row.client_closed) client.reset();
      EXPECT_EQ(owners->uid_of_peer(accepted.get()), row.owner);
    }
    SCOPED_TRACE("not a connected TCP socket, " + source_name(source));
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const UniqueFd read_end(pipe_ends[0]), write_end(pipe_ends[1]);
    EXPECT_EQ(owners->uid_of_peer(read_end.get()), std::nullopt);
    const UniqueFd unconnected(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(owners->uid_of_peer(unconnected.get()), std::nullopt);
  }
}

TEST(PeerOwner, TellsAnotherUsersClient) {
  for (const auto source : kSources) {
    SCOPED_TRACE(source_name(source));
    const LoopbackListener listener(AF_INET);
    ASSERT_TRUE(listener.fd);
    // The client holds its socket until our end closes.
    auto client = std::async(std::launch::async, [&] {
      return testkit::exchange_as(testkit::kNobody, listener.port(), "hello");
    });
    UniqueFd accepted = listener.accept_within(&client);
    const auto owner = accepted ? kernel_peer_owner(source)->uid_of_peer(accepted.get()) : std::nullopt;
    accepted.reset();
    if (!client.get().ran_as_user) GTEST_SKIP() << "this process cannot take a second uid (it needs to be root)";
    EXPECT_EQ(owner, testkit::kNobody);
  }
}

}  // namespace
}  // namespace vorn::core::platform
