// A listener of another user never receives a byte.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "desktop/client/ipc_client.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/foreign_listener.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::client {
namespace {

TEST(ListenerOwner, ForeignListenerIsRefusedBeforeAnyByte) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  testkit::ScratchHome home;
  testkit::write_file(home.vorn() / "socket-token", std::string(64, 'a'));
  int ready[2], report[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(report), 0);
  const std::uint16_t port = testkit::free_port();
  const pid_t child = testkit::fork_listener_as(testkit::kNobody, port, ready[1], report[1]);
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
