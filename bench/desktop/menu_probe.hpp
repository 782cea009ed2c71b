#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/sni_watcher.hpp"

namespace vorn::bench {

// Asks a tray item's menu for its layout every few milliseconds from a
// thread of its own, as a panel does while its menu is open. The longest
// wait for an answer is the longest time the program's main loop was busy
// elsewhere.
class MenuProbe {
 public:
  // One call: when it was sent, and how long its answer took.
  struct Wait {
    std::chrono::steady_clock::time_point sent;
    std::chrono::steady_clock::duration took;
  };

  MenuProbe(const testkit::SniWatcher& watcher, testkit::SniItem item, std::string menu_path);
  ~MenuProbe();
  MenuProbe(const MenuProbe&) = delete;
  MenuProbe& operator=(const MenuProbe&) = delete;

  // Stops asking (the call under way is answered first); the longest wait
  // in milliseconds.
  double stop();
  // After stop(): every call, in order.
  const std::vector<Wait>& waits() const { return waits_; }

 private:
  void run();

  const testkit::SniWatcher& watcher_;
  testkit::SniItem item_;
  std::string path_;
  std::atomic<bool> stopping_{false};
  std::vector<Wait> waits_;
  std::thread thread_;
};

// The longest of the waits sent before `until`, in milliseconds.
double longest_wait_ms(const std::vector<MenuProbe::Wait>& waits, std::chrono::steady_clock::time_point until);

}  // namespace vorn::bench
