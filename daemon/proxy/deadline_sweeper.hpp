#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

namespace vorn::daemon {

// One steady timer over the deadlines of many transfers on a serial
// executor. It is armed for the earliest deadline and left running when a
// deadline moves later, so a transfer that moves its deadline with every
// piece of an answer costs no system call; when it fires, `sweep` ends what
// is due and names the earliest deadline left.
class DeadlineSweeper {
 public:
  using Clock = std::chrono::steady_clock;
  using Sweep = std::function<std::optional<Clock::time_point>(Clock::time_point now)>;

  // `sweep` runs on `executor`, never after `stop` or the sweeper's end.
  DeadlineSweeper(const boost::asio::any_io_executor& executor, Sweep sweep);
  ~DeadlineSweeper();
  DeadlineSweeper(const DeadlineSweeper&) = delete;
  DeadlineSweeper& operator=(const DeadlineSweeper&) = delete;

  // Makes sure a sweep runs by `deadline`. On the executor only.
  void sweep_by(Clock::time_point deadline);
  void stop();

 private:
  struct State;
  static void arm(const std::shared_ptr<State>& state, Clock::time_point at);

  std::shared_ptr<State> state_;
};

}  // namespace vorn::daemon
