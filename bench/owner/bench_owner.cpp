// The cost of one owner look-up, the daemon's question (who is at the other
// end of a connection it accepted) and the desktop's (who serves the
// connection it opened, asked for each new connection), by sock_diag and by
// the rows of /proc/net/tcp{,6} (the way the desktop asked before, and the
// fallback), with a number of other connections open on the machine.
//
//   vorn-bench-owner [--sockets N,...] [--questions N]

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/platform/socket_owner.hpp"
#include "core/platform/unique_fd.hpp"

namespace {

using vorn::core::platform::OwnerSource;
using vorn::core::platform::UniqueFd;
using Clock = std::chrono::steady_clock;

// A loopback listener and the connections made to it, both ends held.
struct Connections {
  UniqueFd listener;
  std::uint16_t port = 0;
  std::vector<UniqueFd> ends;

  Connections() : listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener.get(), 4096) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::fprintf(stderr, "bench: no loopback listener\n");
      std::exit(1);
    }
    port = ntohs(address.sin_port);
  }

  // A new connection: its client end, then its accepted end.
  std::pair<int, int> open() {
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!client || ::connect(client.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      std::fprintf(stderr, "bench: connect failed (descriptors?)\n");
      std::exit(1);
    }
    UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    const std::pair<int, int> pair{client.get(), accepted.get()};
    ends.push_back(std::move(client));
    ends.push_back(std::move(accepted));
    return pair;
  }
};

template <class Question>
double microseconds_per_call(int count, Question question) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) question();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

std::vector<int> parse_counts(const std::string& text) {
  std::vector<int> counts;
  for (std::size_t at = 0; at <= text.size();) {
    const auto comma = text.find(',', at);
    counts.push_back(std::stoi(text.substr(at, comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> others = {0, 1000, 5000};
  int questions = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--sockets") {
      others = parse_counts(argv[i + 1]);
    } else if (flag == "--questions") {
      questions = std::stoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: vorn-bench-owner [--sockets N,...] [--questions N]\n");
      return 2;
    }
  }
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);

  const auto diag = vorn::core::platform::kernel_socket_owners(OwnerSource::SockDiag);
  const auto rows = vorn::core::platform::kernel_socket_owners(OwnerSource::ProcTable);
  std::puts("One owner look-up, in microseconds per call (lower is better); /proc rows are the desktop's way before");
  std::puts("and the fallback, sock_diag the one way now.");
  std::puts("");
  std::puts("other connections | desktop: /proc   sock_diag  ratio | daemon: /proc   sock_diag  ratio");
  Connections connections;
  for (const int count : others) {
    while (static_cast<int>(connections.ends.size()) < 2 * count) connections.open();
    const auto [client, accepted] = connections.open();
    const auto ends = vorn::core::platform::tcp_ends_of(client);
    if (!ends || diag->server_of(*ends) != ::geteuid() || rows->server_of(*ends) != ::geteuid() ||
        diag->peer_of(accepted).uid != ::geteuid() || rows->peer_of(accepted).uid != ::geteuid()) {
      std::fprintf(stderr, "bench: a look-up did not find this user\n");
      return 1;
    }
    // The /proc rows grow with the machine's sockets: fewer calls suffice.
    const int slow = std::max(20, questions / (1 + count / 250));
    const double desktop_rows = microseconds_per_call(slow, [&] { (void)rows->server_of(*ends); });
    const double desktop_diag = microseconds_per_call(questions, [&] { (void)diag->server_of(*ends); });
    const double daemon_rows = microseconds_per_call(slow, [&] { (void)rows->peer_of(accepted); });
    const double daemon_diag = microseconds_per_call(questions, [&] { (void)diag->peer_of(accepted); });
    std::puts(fmt::format("{:>17} | {:>14.1f} {:>10.1f} {:>6.1f} | {:>13.1f} {:>10.1f} {:>6.1f}", count, desktop_rows,
                          desktop_diag, desktop_rows / desktop_diag, daemon_rows, daemon_diag,
                          daemon_rows / daemon_diag)
                  .c_str());
  }
  return 0;
}
