/*
 * Checks the 26-character ids built from a UTC millisecond time. The first ten characters carry
 * the 48-bit time and the other sixteen carry ten bytes, so text order follows time first. The
 * tests of new_ulid pass it a fixed time, so ids that differ and ascend owe nothing to a moving
 * clock: the generator itself has to keep them apart, also across threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <barrier>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "daemon/activity/ulid.hpp"

namespace vorn::daemon {
namespace {

TEST(Ulid, KnownTextForms) {
  std::array<unsigned char, 10> zeros{};
  std::array<unsigned char, 10> ones{};
  ones.fill(0xFF);
  EXPECT_EQ(format_ulid(1469922850259, zeros), "01ARZ3NDEK0000000000000000");
  EXPECT_EQ(format_ulid(1469922850259, ones), "01ARZ3NDEKZZZZZZZZZZZZZZZZ");
  // Ten characters of five bits hold 50 bits, two more than the time has, so the largest time
  // starts with 7 and not Z.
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
    // The alphabet leaves out I, L, O and U.
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// Paging by id lists entries in the order they were made, also when many
// are made in one millisecond, and from several threads.
TEST(Ulid, IdsOfOneMillisecondFollowOneAnother) {
  const auto now = core::UtcTime{std::chrono::milliseconds{1765000000123}};
  std::vector<std::string> made;
  for (int i = 0; i < 1000; ++i) made.push_back(new_ulid(now));
  EXPECT_TRUE(std::ranges::is_sorted(made));
  EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), made.size());

  std::vector<std::vector<std::string>> per_thread(4);
  {
    // The threads join when this block ends, so the lists are complete before they are read below.
    // Each thread appends to its own list only, and the outer vector keeps its size meanwhile.
    std::vector<std::jthread> threads;
    for (auto& ids : per_thread) {
      threads.emplace_back([&ids, now] {
        for (int i = 0; i < 500; ++i) ids.push_back(new_ulid(now));
      });
    }
  }
  std::set<std::string> all;
  for (const auto& ids : per_thread) {
    EXPECT_TRUE(std::ranges::is_sorted(ids));
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), 2000u);
  // A later millisecond starts afresh and sorts after.
  EXPECT_LT(*all.rbegin(), new_ulid(now + std::chrono::milliseconds{1}));
}

// Many threads at once, in one millisecond: no id is made twice, and each
// thread's ids follow one another.
TEST(Ulid, ManyThreadsAtOnceMakeDistinctIdsEachInOrder) {
  constexpr int kThreads = 16;
  constexpr int kEach = 3000;
  const auto start = core::UtcTime{std::chrono::milliseconds{1765000000123}};
  std::vector<std::vector<std::string>> per_thread(kThreads);
  {
    // Declared before the threads, so that it is destroyed after they have joined.
    std::barrier together(kThreads);
    std::vector<std::jthread> threads;
    for (auto& ids : per_thread) {
      threads.emplace_back([&ids, &together, start] {
        // Reserving before the barrier keeps the list's growth out of the contended loop.
        ids.reserve(kEach);
        together.arrive_and_wait();
        for (int i = 0; i < kEach; ++i) ids.push_back(new_ulid(start));
      });
    }
  }
  std::set<std::string> all;
  for (const auto& ids : per_thread) {
    EXPECT_TRUE(std::ranges::is_sorted(ids));
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), std::size_t{kThreads} * kEach);
}

}  // namespace
}  // namespace vorn::daemon
