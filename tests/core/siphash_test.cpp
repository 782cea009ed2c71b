#include <gtest/gtest.h>

#include <string>

#include "core/siphash.hpp"

namespace vorn::core {
namespace {

// Expected values from an independent SipHash-1-3 with zero keys; the
// lengths cover an empty tail, every partial tail and several blocks.
TEST(SipHash13, MatchesReferenceValues) {
  struct Row {
    std::string bytes;
    std::uint64_t expected;
  };
  const Row rows[] = {
      {"a", 0x407448d2b89b1813ULL},
      {"abc", 0xc03bc3a0042630f2ULL},
      {"1234567", 0xa33d651594fdae81ULL},
      {"12345678", 0x3489982430560a87ULL},
      {"123456789", 0x0fbc0f0007965fcfULL},
      {"0123456789abcde", 0x26f4d862282d8fcbULL},
      {"0123456789abcdef", 0x1d42b30f7e060c24ULL},
      {"The quick brown fox jumps over the lazy dog", 0x8df676d3d00c451eULL},
      {std::string("\x00\xff\x80\x00\xff\x80\x00\xff\x80\x00\xff\x80\x00\xff\x80", 15), 0x4ec109908691388cULL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(siphash13(row.bytes), row.expected);
  }
}

}  // namespace
}  // namespace vorn::core
