#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "daemon/daemon_state.hpp"
#include "daemon/proxy/answer_decoder.hpp"
#include "daemon/proxy/upstream_client.hpp"

namespace vorn::daemon {

// A counting semaphore whose permits are only ever tried, never waited for.
class ConcurrencyLimit {
 public:
  class Permit {
   public:
    Permit() = default;
    explicit Permit(ConcurrencyLimit* owner) : owner_(owner) {}
    Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept {
      if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
      }
      return *this;
    }
    ~Permit() { release(); }
    void release() {
      if (owner_) std::exchange(owner_, nullptr)->available_.fetch_add(1);
    }

   private:
    ConcurrencyLimit* owner_ = nullptr;
  };

  explicit ConcurrencyLimit(unsigned permits) : available_(permits) {}

  std::optional<Permit> try_acquire() {
    unsigned n = available_.load();
    while (n != 0) {
      if (available_.compare_exchange_weak(n, n - 1)) return Permit(this);
    }
    return std::nullopt;
  }
  unsigned available() const { return available_.load(); }

 private:
  std::atomic<unsigned> available_;
};

// How much the data plane takes on at once beyond its concurrent requests.
struct DataPlaneLimits {
  // What decoding compressed answers (for their usage) may take, all
  // answers together.
  std::size_t decoding = 64 * 1024 * 1024;
};

// What the data-plane routes work with: the forwarding client, the daemon
// state, the limit of requests waiting for an upstream answer at once, and
// the memory that decoding answers may take.
struct DataPlaneState {
  std::shared_ptr<UpstreamClient> client;
  DaemonState state;
  std::shared_ptr<ConcurrencyLimit> limit;
  std::shared_ptr<DecoderBudget> decoding;

  static DataPlaneState create(std::shared_ptr<UpstreamClient> client, DaemonState state,
                               DataPlaneLimits limits = {});
};

}  // namespace vorn::daemon
