#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace vorn::daemon {

// The costs, in billionths of a dollar, of answers whose heads came and
// whose entries are not recorded yet.
using UnsettledPool = std::atomic<std::int64_t>;

// The cost of one answer, counted in a pool from the moment its head (which
// names the cost) came until its entry holds it, so a body held open does
// not hide its cost from the daily cap. Given back once, by `settle` or at
// the end.
class UnsettledCost {
 public:
  UnsettledCost() = default;
  UnsettledCost(std::shared_ptr<UnsettledPool> pool, std::int64_t nano_usd)
      : pool_(std::move(pool)), nano_usd_(nano_usd) {
    pool_->fetch_add(nano_usd_);
  }
  UnsettledCost(UnsettledCost&& other) noexcept
      : pool_(std::move(other.pool_)), nano_usd_(std::exchange(other.nano_usd_, 0)) {}
  UnsettledCost& operator=(UnsettledCost&& other) noexcept {
    if (this != &other) {
      settle();
      pool_ = std::move(other.pool_);
      nano_usd_ = std::exchange(other.nano_usd_, 0);
    }
    return *this;
  }
  ~UnsettledCost() { settle(); }
  UnsettledCost(const UnsettledCost&) = delete;
  UnsettledCost& operator=(const UnsettledCost&) = delete;

  // The entry that holds the cost is recorded: it counts from there.
  void settle() {
    if (!pool_) return;
    pool_->fetch_sub(nano_usd_);
    pool_.reset();
    nano_usd_ = 0;
  }

 private:
  std::shared_ptr<UnsettledPool> pool_;
  std::int64_t nano_usd_ = 0;
};

}  // namespace vorn::daemon
