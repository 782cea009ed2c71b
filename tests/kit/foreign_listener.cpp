/*
 * Forks a child that listens on one loopback address as another uid and reports over two pipes:
 * one byte once it is listening, then the byte count as a long when its single connection has
 * ended. The constructor blocks on the first pipe, so a client may connect as soon as listening()
 * is true, and bytes_received blocks on the second. The destructor kills and reaps the child at
 * whatever stage it is.
 */
#include "tests/kit/foreign_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

namespace vorn::testkit {
namespace {

[[noreturn]] void listen_as(uid_t uid, std::uint16_t port, ForeignListener::On on, int ready, int report) {
  if (setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
  int listener = -1;
  int bound = -1;
  if (on == ForeignListener::On::IPv4Loopback) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    listener = socket(AF_INET6, SOCK_STREAM, 0);
    const int only = 1;
    setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // The ready byte follows listen, because from then on the kernel queues a connection even if
  // accept has not run yet.
  if (bound != 0 || listen(listener, 4) != 0) _exit(3);
  (void)!write(ready, "r", 1);
  const int connection = accept(listener, nullptr, nullptr);
  long received = 0;
  char buffer[4096];
  for (ssize_t n; (n = read(connection, buffer, sizeof buffer)) > 0;) received += n;
  (void)!write(report, &received, sizeof received);
  _exit(0);
}

}  // namespace

ForeignListener::ForeignListener(uid_t uid, std::uint16_t port, On on) {
  if (pipe(ready_) != 0 || pipe(report_) != 0) return;
  child_ = fork();
  if (child_ == 0) listen_as(uid, port, on, ready_[1], report_[1]);
  // Our copies of the write ends go, so a child that dies early reads as EOF.
  close(ready_[1]);
  close(report_[1]);
  // Marked as closed, so the destructor does not close these numbers again after they may have
  // been reused.
  ready_[1] = report_[1] = -1;
  char byte = 0;
  listening_ = child_ > 0 && read(ready_[0], &byte, 1) == 1;
}

ForeignListener::~ForeignListener() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  for (int fd : {ready_[0], ready_[1], report_[0], report_[1]}) {
    if (fd >= 0) close(fd);
  }
}

long ForeignListener::bytes_received() {
  long received = -1;
  // Reading consumes the count: a second call finds end of file and returns -1, as after a child
  // that exited early.
  if (read(report_[0], &received, sizeof received) != static_cast<ssize_t>(sizeof received)) return -1;
  return received;
}

}  // namespace vorn::testkit
