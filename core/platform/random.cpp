/*
 * Draws bytes from getrandom until the caller's buffer is full; the integer helpers fill a small
 * array this way and copy its bytes into the value.
 */
#include "core/platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorn::core::platform {

void fill_random(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "fatal: system random source failed: %s\n", std::strerror(errno));
      std::abort();
    }
    // A large request cut short by a signal delivers fewer bytes, so the next call continues after
    // them.
    done += static_cast<std::size_t>(n);
  }
}

std::uint32_t random_u32() {
  unsigned char b[4];
  fill_random(b);
  std::uint32_t v;
  std::memcpy(&v, b, sizeof v);
  return v;
}

std::uint64_t random_u64() {
  unsigned char b[8];
  fill_random(b);
  std::uint64_t v;
  std::memcpy(&v, b, sizeof v);
  return v;
}

}  // namespace vorn::core::platform
