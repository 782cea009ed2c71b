/*
 * Talks to a loopback server from a forked child that has switched to another uid, and brings the
 * answer back to the parent through one pipe. The pipe carries a single status byte first and then
 * the server's raw bytes, so exchange_as reads to end of file and splits the two. The child leaves
 * only through _exit, and the parent reaps it before returning.
 */
#include "tests/kit/foreign_client.hpp"

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/kit/wait_limit.hpp"

namespace vorn::testkit {
namespace {

// The first byte the child reports.
constexpr char kNotThatUser = 'U';
constexpr char kNoConnection = 'C';
constexpr char kConnected = 'K';

// Only system calls from here on: the parent may have other threads.
[[noreturn]] void exchange_in_child(uid_t uid, std::uint16_t port, const std::string& request, LoopbackClient kind,
                                    int report) {
  // The uid goes last: once root is given up, the groups and the gid can no longer be changed.
  if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
    (void)!write(report, &kNotThatUser, 1);
    _exit(0);
  }
  const int connection = connect_loopback(kind, port);
  if (connection < 0) {
    (void)!write(report, &kNoConnection, 1);
    _exit(0);
  }
  (void)!write(report, &kConnected, 1);
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = send(connection, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may have closed already
    sent += static_cast<std::size_t>(n);
  }
  const int limit_ms = static_cast<int>(std::chrono::milliseconds(kWaitLimit).count());
  char buffer[4096];
  pollfd readable{connection, POLLIN, 0};
  // The limit starts anew with each wait, so a server that keeps sending may take longer in total.
  while (poll(&readable, 1, limit_ms) == 1) {
    const ssize_t n = read(connection, buffer, sizeof buffer);
    if (n <= 0) break;
    (void)!write(report, buffer, static_cast<std::size_t>(n));
  }
  _exit(0);
}

}  // namespace

ForeignExchange exchange_as(uid_t uid, std::uint16_t port, const std::string& request, LoopbackClient kind) {
  ForeignExchange result;
  int report[2];
  if (pipe(report) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    exchange_in_child(uid, port, request, kind, report[1]);
  }
  // With this write end still open in the parent, the read loop would never see end of file.
  close(report[1]);
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; child > 0 && (n = read(report[0], buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(report[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  // No bytes at all means that fork failed or the child died before reporting. "Kabc" gives
  // connected and received "abc"; "C" gives a user switch without a connection.
  if (bytes.empty() || bytes[0] == kNotThatUser) return result;
  result.ran_as_user = true;
  result.connected = bytes[0] == kConnected;
  result.received = bytes.substr(1);
  return result;
}

}  // namespace vorn::testkit
