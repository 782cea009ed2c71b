// A listener of another user never receives a byte.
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
  const std::uint16_t port = testkit::free_port();
  testkit::ForeignListener listener(testkit::kNobody, port);
  ASSERT_TRUE(listener.listening());

  const IpcClient client({"http://127.0.0.1:" + std::to_string(port)});
  const auto got = client.status();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, ipc::IpcErrorCode::Internal);
  EXPECT_EQ(got.error().message,
            "refusing to contact 127.0.0.1:" + std::to_string(port) + ": its listener belongs to uid 65534");
  EXPECT_EQ(listener.bytes_received(), 0);
}

}  // namespace
}  // namespace vorn::desktop::client
