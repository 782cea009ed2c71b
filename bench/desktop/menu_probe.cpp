#include "bench/desktop/menu_probe.hpp"

#include <algorithm>

namespace vorn::bench {

namespace {
// Short beside the stalls the probe looks for (50 ms and longer).
constexpr std::chrono::milliseconds kPause{5};
}  // namespace

MenuProbe::MenuProbe(const testkit::SniWatcher& watcher, testkit::SniItem item, std::string menu_path)
    : watcher_(watcher), item_(std::move(item)), path_(std::move(menu_path)), thread_([this] { run(); }) {}

MenuProbe::~MenuProbe() { stop(); }

double MenuProbe::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  return longest_wait_ms(waits_, std::chrono::steady_clock::time_point::max());
}

void MenuProbe::run() {
  while (!stopping_) {
    const auto sent = std::chrono::steady_clock::now();
    if (!watcher_.get_layout(item_, path_)) return;
    waits_.push_back({sent, std::chrono::steady_clock::now() - sent});
    // Paced as a panel that keeps asking, not back to back: answering
    // without pause would itself take the loop from the window being made.
    std::this_thread::sleep_for(kPause);
  }
}

double longest_wait_ms(const std::vector<MenuProbe::Wait>& waits, std::chrono::steady_clock::time_point until) {
  std::chrono::steady_clock::duration longest{};
  for (const auto& wait : waits) {
    if (wait.sent < until) longest = std::max(longest, wait.took);
  }
  return std::chrono::duration<double, std::milli>(longest).count();
}

}  // namespace vorn::bench
