#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "tests/desktop/kit/main_loop.hpp"

namespace vorn::testkit {

// Removes a folder of WebKit data. WebKit's own processes may still be
// tidying it after the bridge has gone, and a file they remove first fails
// the removal: it is tried again until nothing is left.
inline void remove_webkit_data(const std::filesystem::path& dir) {
  std::error_code error;
  EXPECT_TRUE(run_until([&] { return std::filesystem::remove_all(dir, error), !error; }))
      << dir << ": " << error.message();
}

}  // namespace vorn::testkit
