/*
 * Recognises the errors that mean no descriptor was left, and words and logs them. The time of the
 * last log line is one atomic shared by all threads, so no lock is needed.
 */
#include "daemon/http/descriptor_shortage.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/platform/open_file_limit.hpp"
#include "daemon/logging/logging.hpp"

namespace vorn::daemon {
namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::duration kQuietFor = std::chrono::minutes(1);

// When the shortage was last logged, in ticks of the clock; never at first.
constexpr Clock::rep kNever = Clock::time_point::min().time_since_epoch().count();
std::atomic<Clock::rep> last_logged{kNever};

}  // namespace

bool is_descriptor_shortage(int error_number) { return error_number == EMFILE || error_number == ENFILE; }

bool is_descriptor_shortage(const boost::system::error_code& ec) {
  return ec == boost::system::errc::too_many_files_open || ec == boost::system::errc::too_many_files_open_in_system;
}

std::string descriptor_shortage_text() {
  const auto limit = core::platform::open_file_limit();
  if (!limit) return "out of file descriptors";
  return fmt::format("out of file descriptors (limit {})", limit->soft);
}

void log_descriptor_shortage() {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  Clock::rep last = last_logged.load();
  // Of several threads arriving together one stores its time and logs. A loser gets the newer time
  // in `last`, loops and returns.
  do {
    // kNever is tested first, because subtracting the smallest tick count would overflow.
    if (last != kNever && Clock::duration(now - last) < kQuietFor) return;
  } while (!last_logged.compare_exchange_weak(last, now));
  log::warn(kLogTarget, descriptor_shortage_text() + ": tools are answered 503, or wait to connect, until some are free");
}

}  // namespace vorn::daemon
