#include <gtest/gtest.h>

#include <array>
#include <set>

#include "daemon/ulid.hpp"

namespace vorn::daemon {
namespace {

TEST(Ulid, KnownTextForms) {
  std::array<unsigned char, 10> zeros{};
  std::array<unsigned char, 10> ones{};
  ones.fill(0xFF);
  EXPECT_EQ(format_ulid(1469922850259, zeros), "01ARZ3NDEK0000000000000000");
  EXPECT_EQ(format_ulid(1469922850259, ones), "01ARZ3NDEKZZZZZZZZZZZZZZZZ");
  EXPECT_EQ(format_ulid((std::uint64_t{1} << 48) - 1, zeros), "7ZZZZZZZZZ0000000000000000");
  EXPECT_EQ(format_ulid(0, zeros), "00000000000000000000000000");
}

TEST(Ulid, NewIdsCarryTheTimeAndDiffer) {
  const auto now = core::UtcTime{std::chrono::milliseconds{1469922850259}};
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = new_ulid(now);
    ASSERT_EQ(id.size(), 26u);
    EXPECT_EQ(id.substr(0, 10), "01ARZ3NDEK");
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace vorn::daemon
