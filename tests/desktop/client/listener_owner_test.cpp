// A listener of another user never receives a byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "desktop/client/ipc_client.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::client {
namespace {

constexpr uid_t kNobody = 65534;

// A child that listens on `port` as `uid`, accepts one connection and writes
// to `report` how many bytes it then received.
pid_t fork_listener_as(uid_t uid, std::uint16_t port, int ready, int report) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0) _exit(3);
  (void)!write(ready, "r", 1);
  const int connection = accept(listener, nullptr, nullptr);
  long received = 0;
  char buffer[4096];
  for (ssize_t n; (n = read(connection, buffer, sizeof buffer)) > 0;) received += n;
  (void)!write(report, &received, sizeof received);
  _exit(0);
}

TEST(ListenerOwner, ForeignListenerIsRefusedBeforeAnyByte) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  testkit::ScratchHome home;
  testkit::write_file(home.vorn() / "socket-token", std::string(64, 'a'));
  int ready[2], report[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(report), 0);
  const std::uint16_t port = testkit::free_port();
  const pid_t child = fork_listener_as(kNobody, port, ready[1], report[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);

  const IpcClient client({"http://127.0.0.1:" + std::to_string(port)});
  const auto got = client.status();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, ipc::IpcErrorCode::Internal);
  EXPECT_EQ(got.error().message,
            "refusing to contact 127.0.0.1:" + std::to_string(port) + ": its listener belongs to uid 65534");

  long received = -1;
  ASSERT_EQ(read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
  EXPECT_EQ(received, 0);
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], report[0], report[1]}) close(fd);
}

}  // namespace
}  // namespace vorn::desktop::client
