#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/log_records.hpp"

namespace vorn::daemon {

using ipc::LogLine;
using ipc::LogTail;

// The newest log lines in memory, shared by the logger and the control API.
class LogRing {
 public:
  static constexpr std::size_t kCapacity = 2000;

  static std::shared_ptr<LogRing> create() { return std::make_shared<LogRing>(); }

  void push(LogLine line);
  // The newest min(n, held) lines; truncated when older lines exist or were
  // dropped.
  LogTail tail(std::uint64_t n) const;

 private:
  mutable std::mutex mutex_;
  std::deque<LogLine> lines_;
  std::uint64_t total_ = 0;
};

}  // namespace vorn::daemon
