/*
 * Holds the one blocking pool, created on first use, with four threads even where
 * `hardware_concurrency` reports 0.
 */
#include "daemon/api/run_blocking.hpp"

#include <algorithm>
#include <thread>

namespace vorn::daemon::api {

asio::thread_pool& blocking_pool() {
  static asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace vorn::daemon::api
