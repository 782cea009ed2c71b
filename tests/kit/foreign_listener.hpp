#pragma once

#include <sys/types.h>

#include <cstdint>

namespace vorn::testkit {

inline constexpr uid_t kNobody = 65534;

// A child process listening on 127.0.0.1:`port` (or [::1]:`port`, IPv6
// only) as `uid` (needs root). It accepts one connection and counts the
// bytes it receives until the peer closes. Reaped on destruction.
class ForeignListener {
 public:
  enum class On { IPv4Loopback, IPv6Loopback };

  ForeignListener(uid_t uid, std::uint16_t port, On on = On::IPv4Loopback);
  ~ForeignListener();
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  // Whether the child got as far as listening.
  bool listening() const { return listening_; }
  // Waits for the one connection to end; the bytes it carried, or -1 when
  // the child reported nothing.
  long bytes_received();

 private:
  pid_t child_ = -1;
  int ready_[2] = {-1, -1};
  int report_[2] = {-1, -1};
  bool listening_ = false;
};

}  // namespace vorn::testkit
