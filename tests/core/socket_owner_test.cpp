#include <gtest/gtest.h>

#include "core/platform/socket_owner.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::core::platform {
namespace {

constexpr char kHeader[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(SocketOwner, FindsTheServerEndOfTheConnection) {
  testkit::ScratchHome scratch;
  const auto proc = scratch.home() / "proc";
  // 127.0.0.1:7878 is 0100007F:1EC6; the client's port 40000 is 9C40.
  testkit::write_file(proc / "net" / "tcp",
                      std::string(kHeader) +
                          "   0: 0100007F:1EC6 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 1 1\n"
                          "   1: 0100007F:9C40 0100007F:1EC6 01 00000000:00000000 00:00000000 00000000     0 0 2 1\n"
                          "   2: 0100007F:1EC6 0100007F:9C41 01 00000000:00000000 00:00000000 00000000  1001 0 3 1\n"
                          "   3: 0100007F:1EC6 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1002 0 0 1\n");
  testkit::write_file(proc / "net" / "tcp6",
                      std::string(kHeader) +
                          "   0: 0000000000000000FFFF00000100007F:1EC7 0000000000000000FFFF00000100007F:9C40 01 "
                          "00000000:00000000 00:00000000 00000000  1003 0 0 1\n"
                          "   1: 00000000000000000000000001000000:1EC8 00000000000000000000000001000000:9C40 01 "
                          "00000000:00000000 00:00000000 00000000  1004 0 0 1\n");
  struct Row {
    const char* name;
    TcpConnection connection;
    std::optional<uid_t> owner;
  };
  const Row rows[] = {
      {"IPv4 row of the accepted end", {"127.0.0.1", 7878, "127.0.0.1", 40000}, 1002},
      {"dual-stack listener", {"127.0.0.1", 7879, "127.0.0.1", 40000}, 1003},
      {"IPv6 loopback", {"::1", 7880, "::1", 40000}, 1004},
      {"no row for that client port", {"127.0.0.1", 7878, "127.0.0.1", 40002}, std::nullopt},
      {"another address", {"127.0.0.2", 7878, "127.0.0.1", 40000}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tcp_server_owner(row.connection, proc), row.owner);
  }
  EXPECT_EQ(tcp_server_owner({"127.0.0.1", 7878, "127.0.0.1", 40000}, scratch.home() / "missing"), std::nullopt);

  // Rows by their own end, with the inode that tells whether a process holds them.
  const auto client_row = tcp_socket_row("127.0.0.1", 40000, "127.0.0.1", 7878, proc);
  ASSERT_TRUE(client_row);
  EXPECT_EQ(client_row->uid, 0u);
  EXPECT_EQ(client_row->inode, 2u);
  const auto waiting_row = tcp_socket_row("127.0.0.1", 7878, "127.0.0.1", 40000, proc);
  ASSERT_TRUE(waiting_row);
  EXPECT_EQ(waiting_row->uid, 1002u);
  EXPECT_EQ(waiting_row->inode, 0u);
}

}  // namespace
}  // namespace vorn::core::platform
