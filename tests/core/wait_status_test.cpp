#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/wait_status.hpp"

namespace vorn::core::platform {

void PrintTo(const ProcessEnd& end, std::ostream* out) {
  *out << (end.signal ? "signal " + std::to_string(*end.signal) : "exit " + std::to_string(end.exit_code));
}

namespace {

// The status waitpid() reports of a child that ran `end`.
int status_of_child(const std::function<void()>& end) {
  const pid_t child = ::fork();
  if (child == 0) {
    end();
    ::_exit(99);  // not reached for the ends below
  }
  int status = -1;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(WaitStatus, AnExitIsToldFromASignal) {
  struct Case {
    const char* name;
    std::function<void()> end;
    ProcessEnd expected;
  };
  const std::vector<Case> cases = {
      {"exits 0", [] { ::_exit(0); }, {std::nullopt, 0}},
      {"exits 3", [] { ::_exit(3); }, {std::nullopt, 3}},
      {"exits 255", [] { ::_exit(255); }, {std::nullopt, 255}},
      // An exit code the number of a signal is still an exit.
      {"exits 15", [] { ::_exit(SIGTERM); }, {std::nullopt, SIGTERM}},
      {"terminated", [] { ::kill(::getpid(), SIGTERM); ::pause(); }, {SIGTERM, 0}},
      {"killed", [] { ::kill(::getpid(), SIGKILL); ::pause(); }, {SIGKILL, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(process_end_of(status_of_child(c.end)), c.expected);
  }
}

}  // namespace
}  // namespace vorn::core::platform
