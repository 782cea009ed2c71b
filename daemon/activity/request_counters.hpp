#pragma once

#include <atomic>
#include <cstdint>

namespace vorn::daemon {

// Data-plane counters. Each field is atomic on its own, so a reader may see
// fields from slightly different moments.
struct RequestCounters {
  std::atomic<std::uint64_t> requests_total{0};
  std::atomic<std::uint64_t> requests_ok{0};
  std::atomic<std::uint64_t> requests_err{0};
  std::atomic<std::uint64_t> bytes_in{0};
  std::atomic<std::uint64_t> bytes_out{0};
  std::atomic<std::uint32_t> in_flight{0};

  // Lowers in_flight by one, never below zero.
  void release_in_flight() {
    std::uint32_t current = in_flight.load();
    while (current != 0 && !in_flight.compare_exchange_weak(current, current - 1)) {
    }
  }
};

}  // namespace vorn::daemon
