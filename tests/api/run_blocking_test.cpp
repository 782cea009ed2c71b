#include "daemon/api/run_blocking.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "daemon/http/worker_pool.hpp"

namespace vorn::daemon::api {
namespace {

using namespace std::chrono_literals;

// Shutting down while a request waits on the blocking pool: the work still
// ends by resuming on the workers' context, so the pool must outlive it.
TEST(RunBlocking, StoppedWorkersOutliveWorkStillRunning) {
  std::atomic<bool> finished = false;
  {
    WorkerPool workers(1);
    ASSERT_TRUE(workers.start());
    std::promise<void> started;
    asio::co_spawn(
        asio::make_strand(workers.context(0)),
        [&]() -> asio::awaitable<void> {
          auto work = [&] {
            started.set_value();
            std::this_thread::sleep_for(300ms);
            finished = true;
            return 1;
          };
          co_await run_blocking(work);
        },
        asio::detached);
    started.get_future().wait();
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace vorn::daemon::api
