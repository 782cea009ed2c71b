/*
 * Tests the pending sign-in of AuthFlow on a fake clock: begin_auth hands out a state, and
 * take_if_matches accepts it once, within 300 seconds.
 */
#include <gtest/gtest.h>

#include "desktop/auth/auth_flow.hpp"
#include "tests/kit/fake_clock.hpp"

namespace vorn::desktop::auth {
namespace {

struct FlowFixture {
  // Declared before flow, whose initializer uses it.
  std::shared_ptr<testkit::FakeClock> clock = std::make_shared<testkit::FakeClock>(testkit::utc_at(2026, 12, 14));
  AuthFlow flow{clock};
};

TEST(AuthFlow, MatchWithinThreeHundredSeconds) {
  struct Row {
    const char* name;
    std::chrono::nanoseconds after;
    bool matches;
  };
  const Row rows[] = {
      {"at once", std::chrono::nanoseconds(0), true},
      {"exactly 300 s", std::chrono::seconds(300), true},
      {"300 s and 1 ns", std::chrono::seconds(300) + std::chrono::nanoseconds(1), false},
      {"clock behind the start", -std::chrono::seconds(5), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FlowFixture f;
    const std::string state = f.flow.begin_auth();
    f.clock->advance(row.after);
    EXPECT_EQ(f.flow.take_if_matches(state), row.matches);
    // A second take fails in every row, so a state that matched cannot be used again.
    EXPECT_FALSE(f.flow.take_if_matches(state));
  }
}

TEST(AuthFlow, AnyTakeClearsThePendingSignIn) {
  FlowFixture f;
  EXPECT_FALSE(f.flow.take_if_matches(std::string(64, '0')));
  const std::string first = f.flow.begin_auth();
  const std::string second = f.flow.begin_auth();
  EXPECT_NE(first, second);
  // The first state was replaced by the second, and this failed take clears the second too.
  EXPECT_FALSE(f.flow.take_if_matches(first));
  EXPECT_FALSE(f.flow.take_if_matches(second));
  const std::string third = f.flow.begin_auth();
  // Changes only the last character, so a near miss also clears the sign-in.
  EXPECT_FALSE(f.flow.take_if_matches(third.substr(0, 63) + (third.back() == 'a' ? "b" : "a")));
  EXPECT_FALSE(f.flow.take_if_matches(third));
}

}  // namespace
}  // namespace vorn::desktop::auth
