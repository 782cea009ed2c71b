// Start-up cost of the real vorn-desktop, with our daemon already listening:
// exec to the tray item registered with the watcher, the desktop's RSS with
// the tray only, and with a window open the summed RSS of the desktop and
// its web processes. Run inside tests/desktop/session/in-session.
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "core/platform/tcp_probe.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/desktop_process.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/kit/sni_watcher.hpp"

namespace {

using namespace std::chrono_literals;
using vorn::testkit::DesktopProcess;

long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

pid_t parent_of(pid_t pid) {
  const auto fields = vorn::testkit::proc_stat(pid);
  return fields.size() > 1 ? static_cast<pid_t>(std::stol(fields[1])) : 0;
}

// The process and every descendant.
std::vector<pid_t> tree_of(pid_t root) {
  std::vector<pid_t> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    all.push_back(static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const pid_t pid : all) {
      if (std::find(tree.begin(), tree.end(), pid) == tree.end() &&
          std::find(tree.begin(), tree.end(), parent_of(pid)) != tree.end()) {
        tree.push_back(pid);
        grew = true;
      }
    }
  }
  return tree;
}

bool listening() {
  const auto& probe = vorn::core::platform::system_tcp_probe();
  for (const auto& a : probe.resolve("127.0.0.1", 7878)) {
    if (probe.connects_within(a, 200ms)) return true;
  }
  return false;
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  vorn::testkit::ScratchHome home;
  vorn::testkit::DaemonProcess daemon(home.home(), "daemon", {"--port", "7878"});
  if (!vorn::testkit::eventually(listening, 30s)) {
    std::cerr << "bench: the daemon did not listen\n";
    return 1;
  }

  constexpr int kRuns = 5;
  std::vector<double> to_tray;
  long tray_rss = 0;
  long window_rss = 0;
  std::size_t window_processes = 0;
  for (int run = 0; run < kRuns; ++run) {
    vorn::testkit::SniWatcher watcher;
    const auto exec = std::chrono::steady_clock::now();
    DesktopProcess desktop;
    if (!watcher.wait_for_item(30s)) {
      std::cerr << "bench: no tray item\n" << desktop.out() << desktop.err();
      return 1;
    }
    to_tray.push_back(ms(*watcher.first_registered() - exec));
    if (run + 1 < kRuns) continue;

    std::this_thread::sleep_for(2s);
    tray_rss = rss_kib(desktop.pid());
    // A second launch opens the wizard window in the first.
    DesktopProcess second({.root = desktop.root()});
    second.wait_exit(30s);
    std::this_thread::sleep_for(5s);
    const auto tree = tree_of(desktop.pid());
    window_processes = tree.size();
    for (const pid_t pid : tree) window_rss += rss_kib(pid);
    desktop.signal(SIGTERM);
    desktop.wait_exit(30s);
  }

  std::sort(to_tray.begin(), to_tray.end());
  std::cout << "exec -> tray item registered (" << kRuns << " runs): median " << to_tray[kRuns / 2] << " ms, min "
            << to_tray.front() << " ms, max " << to_tray.back() << " ms   (target: 500 ms)\n";
  std::cout << "RSS, tray only: " << tray_rss / 1024.0 << " MiB   (target: under 50 MiB)\n";
  std::cout << "RSS, desktop and its " << window_processes - 1 << " child processes with a window open: "
            << window_rss / 1024.0 << " MiB   (target: under 250 MiB)\n";
  return 0;
}
