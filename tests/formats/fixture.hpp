#pragma once

#include <filesystem>
#include <string>

#include "tests/kit/scratch_home.hpp"

namespace vorn::connectors::formats {

// A file of this folder's data/.
inline std::string fixture(const char* name) {
  return testkit::read_file(std::filesystem::path(VORN_TEST_DATA_DIR) / name);
}

}  // namespace vorn::connectors::formats
