/*
 * Runs the built daemon as a child process and gives tests the means to reach it: a port to hand
 * it, a chat request to send and a polling wait. The constructor spawns the child with its output
 * going to files, and wait_listening reads its standard output back to learn that it is up. Both
 * waits go through eventually, and wait_exit keeps the status it reaps, which the destructor
 * checks before it signals anything.
 */
#include "tests/kit/daemon_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <random>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "core/curl_handles.hpp"
#include "tests/kit/scratch_home.hpp"

extern char** environ;

namespace vorn::testkit {
namespace {
namespace ip = boost::asio::ip;

// The first port the kernel hands out for outgoing connections and for
// port 0.
std::uint16_t first_ephemeral_port() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned first = 0;
  // Accepting only values above 2048 keeps half of it at 1024 or more (2049 / 2 = 1024), clear of
  // the privileged ports. Anything unreadable or out of range falls back to 32768.
  if (!(range >> first) || first <= 2048 || first > 65535) return 32768;
  return static_cast<std::uint16_t>(first);
}

// Binds without listening; the socket closes on return, which leaves the port for the daemon.
bool bindable(const ip::address& host, std::uint16_t port) {
  boost::asio::io_context io;
  ip::tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  acceptor.open(host.is_v4() ? ip::tcp::v4() : ip::tcp::v6(), ec);
  // A host without IPv6 leaves [::1] to nobody.
  if (ec) return host.is_v6();
  if (host.is_v6()) acceptor.set_option(ip::v6_only(true), ec);
  acceptor.bind({host, port}, ec);
  // An IPv6 stack without the ::1 address counts as free, like a host with no IPv6 at all.
  return !ec || (host.is_v6() && ec == boost::system::errc::address_not_available);
}
}  // namespace

std::uint16_t free_port() {
  // Below the ephemeral range, so no test's outgoing connection or port-0
  // listener takes the port between this check and the daemon's bind; and
  // free on both loopbacks, as the daemon listens on both.
  const std::uint16_t top = first_ephemeral_port();
  const std::uint16_t bottom = top / 2;
  thread_local std::mt19937 pick(std::random_device{}());
  // With a top of 32768 the ports drawn are 16384 to 32767, as both ends are included.
  std::uniform_int_distribution<unsigned> within(bottom, top - 1u);
  for (int tries = 0; tries < 200; ++tries) {
    const auto port = static_cast<std::uint16_t>(within(pick));
    if (bindable(ip::address_v4::loopback(), port) && bindable(ip::address_v6::loopback(), port)) return port;
  }
  ADD_FAILURE() << "no free loopback port below " << top;
  return 0;
}

long post_chat(std::uint16_t port) {
  core::CurlEasy easy(curl_easy_init());
  core::CurlSlist headers;
  core::append_line(headers, "Content-Type: application/json");
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  // Keeps a proxy set in the environment from taking the request.
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, R"({"model":"vorn-auto"})");
  // Discards the body; returning less than the size given would make curl fail the transfer. The
  // plus turns the lambda into the plain function pointer that a variadic C call needs.
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  if (curl_easy_perform(easy.get()) != CURLE_OK) return 0;
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more look after the deadline, so a limit of 0 still asks exactly once.
  return pred();
}

DaemonProcess::DaemonProcess(const std::filesystem::path& folder, const std::string& name,
                             std::vector<std::string> args, std::vector<std::string> launcher)
    : out_(folder / (name + ".out")), err_(folder / (name + ".err")) {
  const std::string binary = std::string(VORN_BINARY_DIR) + "/bin/vorn-daemon";
  args.insert(args.begin(), binary);
  args.insert(args.begin(), launcher.begin(), launcher.end());
  std::vector<char*> argv;
  // These pointers go into the strings of args, which must not change until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int rc = posix_spawnp(&pid_, args.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0) << args.front();
  if (rc != 0) pid_ = -1;
}

DaemonProcess::~DaemonProcess() {
  // Once the status is known the child has been reaped, and its pid may belong to another process.
  if (pid_ <= 0 || exit_status_) return;
  ::kill(pid_, SIGTERM);
  if (wait_exit(std::chrono::seconds(5))) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string DaemonProcess::out() const { return read_if_present(out_); }
std::string DaemonProcess::err() const { return read_if_present(err_); }

std::optional<int> DaemonProcess::wait_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  eventually(
      [&] {
        int status = 0;
        // A successful waitpid reaps the child, so the status is kept for later calls, which would
        // find no child to wait for.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_status_.has_value();
      },
      limit);
  return exit_status_;
}

bool DaemonProcess::wait_listening(std::chrono::milliseconds limit) {
  const auto said = [&] { return out().find("listening on") != std::string::npos; };
  eventually([&] { return said() || wait_exit(std::chrono::milliseconds(0)).has_value(); }, limit);
  // Asked again because the wait also ends when the child does, and its last output may have come
  // after the first look.
  return said();
}

}  // namespace vorn::testkit
