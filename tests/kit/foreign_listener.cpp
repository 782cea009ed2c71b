#include "tests/kit/foreign_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn::testkit {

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

}  // namespace vorn::testkit
