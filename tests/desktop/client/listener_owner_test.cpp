// A listener of another user never receives a byte.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "desktop/client/ipc_client.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/foreign_listener.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::client {
namespace {

std::string held_by(std::uint16_t port, uid_t uid) {
  return "refusing to contact 127.0.0.1:" + std::to_string(port) + ": it is held by another account (uid " +
         std::to_string(uid) + "), so the daemon cannot start there";
}

// The refusal says who holds the port, and the log says it as the error
// does (the Diagnostics page shows the error): once, and again when the
// holder changes.
TEST(ListenerOwner, ForeignListenerIsRefusedBeforeAnyByteAndNamedOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  testkit::ScratchHome home;
  testkit::write_file(home.vorn() / "socket-token", std::string(64, 'a'));
  const std::uint16_t port = testkit::free_port();
  testkit::LogCapture log;
  const IpcClient client({"http://127.0.0.1:" + std::to_string(port)});
  struct Holder {
    uid_t uid;
    int calls;
  };
  // nobody, then the daemon account (uid 1), then nobody again.
  for (const Holder holder : {Holder{testkit::kNobody, 3}, Holder{1, 1}, Holder{testkit::kNobody, 1}}) {
    SCOPED_TRACE(holder.uid);
    for (int i = 0; i < holder.calls; ++i) {
      // It takes one connection, and the next call gets a new one.
      testkit::ForeignListener listener(holder.uid, port);
      ASSERT_TRUE(listener.listening());
      const auto got = client.status();
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, ipc::IpcErrorCode::Internal);
      EXPECT_EQ(got.error().message, held_by(port, holder.uid));
      EXPECT_EQ(listener.bytes_received(), 0);
    }
  }
  EXPECT_EQ(log.count("warning vorn_desktop: " + held_by(port, testkit::kNobody)), 2u)
      << testing::PrintToString(log.lines());
  EXPECT_EQ(log.count("warning vorn_desktop: " + held_by(port, 1)), 1u);
  EXPECT_EQ(log.lines().size(), 3u) << testing::PrintToString(log.lines());
}

}  // namespace
}  // namespace vorn::desktop::client
