#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorn::daemon {

// One captured log event as the control API serves it.
struct LogLine {
  std::string ts;       // local RFC 3339 time with milliseconds
  std::string level;    // "TRACE", "DEBUG", "INFO", "WARN" or "ERROR"
  std::string message;  // message and fields, line feeds escaped
};

struct LogTail {
  std::vector<LogLine> lines;  // oldest first
  bool truncated = false;
};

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
