#pragma once

#include "desktop/runtime/daemon_service.hpp"

namespace vorn::testkit {

// Answers the report it is given and counts the "Start again"s.
class FakeDaemonService final : public desktop::runtime::DaemonService {
 public:
  desktop::runtime::ServiceReport report() const override { return shown; }
  void start_again() override { ++started_again; }

  desktop::runtime::ServiceReport shown;
  int started_again = 0;
};

}  // namespace vorn::testkit
