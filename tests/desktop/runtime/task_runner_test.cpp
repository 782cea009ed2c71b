#include "desktop/runtime/task_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <thread>

namespace vorn::desktop::runtime {
namespace {

using namespace std::chrono_literals;

TEST(TaskRunner, BusyWorkersNeverHoldUpANewTask) {
  TaskRunner runner;
  constexpr int kBlocked = 6;
  // The blocked tasks still wake on their latch after the test returns: they
  // share its ownership.
  struct Latches {
    std::latch release{1};
    std::latch all_blocked{kBlocked};
  };
  const auto latches = std::make_shared<Latches>();
  std::latch& release = latches->release;
  for (int i = 0; i < kBlocked; ++i) {
    runner.spawn([latches] {
      latches->all_blocked.count_down();
      latches->release.wait();
    });
  }
  latches->all_blocked.wait();  // would hang if a blocked task held up the others

  std::promise<void> ran;
  runner.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(runner.workers(), kBlocked + 1u);
  release.count_down();
}

TEST(TaskRunner, IdleWorkersAreReused) {
  TaskRunner runner;
  std::atomic<int> finished = 0;
  for (int i = 1; i <= 20; ++i) {
    runner.spawn([&] { ++finished; });
    // The worker counts itself idle only after dropping the task.
    while (finished < i || runner.idle_workers() < runner.workers()) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(runner.workers(), 1u);
}

TEST(TaskRunner, RunningTaskOutlivesTheRunner) {
  std::latch release(1);
  std::promise<void> finished;
  {
    TaskRunner runner;
    std::latch started(1);
    runner.spawn([&] {
      started.count_down();
      release.wait();
      finished.set_value();
    });
    started.wait();
  }
  release.count_down();
  EXPECT_EQ(finished.get_future().wait_for(60s), std::future_status::ready);
}

}  // namespace
}  // namespace vorn::desktop::runtime
