#include "daemon/activity/ulid.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <chrono>
#include <mutex>

#include "core/platform/random.hpp"

namespace vorn::daemon {
namespace {

constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Random bytes drawn from the system a batch at a time: one request records
// one entry, and a system call per entry is a measurable share of a request.
class RandomBatch {
 public:
  void take(std::span<unsigned char> out) {
    if (used_ + out.size() > bytes_.size()) {
      core::platform::fill_random(bytes_);
      used_ = 0;
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(used_), out.size(), out.begin());
    // Bytes handed out are not kept.
    std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(used_), out.size(), 0);
    used_ += out.size();
  }

 private:
  std::array<unsigned char, 1000> bytes_{};
  std::size_t used_ = bytes_.size();
};

}  // namespace

std::string format_ulid(std::uint64_t unix_millis, std::span<const unsigned char, 10> random) {
  // 128 bits, 48 of time and 80 of randomness, written most significant
  // first as 26 digits of 5 bits (the first digit holds only 3).
  unsigned __int128 value = unix_millis & ((std::uint64_t{1} << 48) - 1);
  for (unsigned char b : random) value = (value << 8) | b;
  std::string out(26, '0');
  for (int digit = 25; digit >= 0; --digit) {
    out[static_cast<std::size_t>(digit)] = kCrockford[static_cast<unsigned>(value & 31u)];
    value >>= 5;
  }
  return out;
}

// Adds one to the random part; false when it was all ones.
bool increment(std::array<unsigned char, 10>& random) {
  for (auto it = random.rbegin(); it != random.rend(); ++it) {
    if (++*it != 0) return true;
  }
  return false;
}

std::string new_ulid(core::UtcTime now) {
  const auto signed_millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const auto millis = static_cast<std::uint64_t>(signed_millis < 0 ? 0 : signed_millis);
  std::array<unsigned char, 10> random{};
  thread_local RandomBatch batch;
  batch.take(random);
  // Ids made in the same millisecond follow one another, so a list ordered
  // by id is in the order the entries were made.
  static std::mutex mutex;
  static std::uint64_t last_millis = 0;
  static std::array<unsigned char, 10> last_random{};
  {
    std::lock_guard lock(mutex);
    if (millis == last_millis && increment(last_random)) {
      random = last_random;
    } else {
      last_millis = millis;
      last_random = random;
    }
  }
  return format_ulid(millis, random);
}

}  // namespace vorn::daemon
