#include <cstdio>

#include "core/build_config.hpp"

int main() {
  std::printf("vorn-daemon %s\n", vorn::core::build::kVersion);
  return 0;
}
