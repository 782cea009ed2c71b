#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "daemon/proxy/concurrency_limit.hpp"

namespace vorn::daemon {
namespace {

using namespace std::chrono_literals;
using Refusal = ConcurrencyLimit::Refusal;

// Waits for a permit on `io` and notes what came of it; a permit is held
// until the waiting request ends.
void ask(asio::io_context& io, ConcurrencyLimit& limit, const std::function<bool()>& left, std::string name,
         std::vector<std::string>& served, std::optional<Refusal>& refusal) {
  asio::co_spawn(
      io,
      [&limit, &left, &served, &refusal, name]() -> asio::awaitable<void> {
        auto permit = co_await limit.acquire(left);
        if (permit) {
          served.push_back(name);
        } else {
          refusal = permit.error();
        }
      },
      asio::detached);
}

// Requests in line get the permits in the order they came; one past the
// line's length is refused at once.
TEST(ConcurrencyLimit, FirstComeFirstServed) {
  asio::io_context io;
  ConcurrencyLimit limit(1, {.length = 3, .max_wait = 60s});
  std::optional<ConcurrencyLimit::Permit> held = limit.try_acquire();
  ASSERT_TRUE(held);
  const std::function<bool()> stays = [] { return false; };
  std::vector<std::string> served;
  std::vector<std::optional<Refusal>> refusals(4);
  for (int i = 0; i < 4; ++i) ask(io, limit, stays, std::string(1, static_cast<char>('a' + i)), served, refusals[i]);
  io.poll();
  EXPECT_EQ(limit.waiting(), 3u);
  EXPECT_EQ(refusals[3], Refusal::LineFull);
  EXPECT_FALSE(limit.try_acquire()) << "a free permit goes to the line first";

  held.reset();
  io.run();
  EXPECT_EQ(served, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(limit.waiting(), 0u);
  EXPECT_EQ(limit.available(), 1u);
}

// A wait ends when it runs out, or as soon as its request is looked at
// and found left; either way its place is free and no permit is lost.
TEST(ConcurrencyLimit, AWaitEndsInTimeOrWhenItsRequestIsLeft) {
  asio::io_context io;
  ConcurrencyLimit limit(1, {.length = 2, .max_wait = 300ms, .look_every = 20ms});
  std::optional<ConcurrencyLimit::Permit> held = limit.try_acquire();
  bool gone = false;
  const std::function<bool()> stays = [] { return false; };
  const std::function<bool()> leaves = [&gone] { return gone; };
  std::vector<std::string> served;
  std::optional<Refusal> timed_out;
  std::optional<Refusal> left;
  ask(io, limit, stays, "patient", served, timed_out);
  ask(io, limit, leaves, "leaving", served, left);
  io.poll();
  EXPECT_EQ(limit.waiting(), 2u);
  gone = true;
  io.run();
  EXPECT_TRUE(served.empty());
  EXPECT_EQ(timed_out, Refusal::WaitedTooLong);
  EXPECT_EQ(left, Refusal::Left);
  EXPECT_EQ(limit.waiting(), 0u);
  held.reset();
  EXPECT_EQ(limit.available(), 1u);
}

// A stop answers every waiting request at once, whatever its wait; permits
// held go on. After a stop of the proxy the line works again; once closed,
// it refuses every later request.
TEST(ConcurrencyLimit, AStopTurnsTheLineAwayAtOnce) {
  for (const bool for_good : {false, true}) {
    SCOPED_TRACE(for_good ? "closed" : "turned away");
    asio::io_context io;
    ConcurrencyLimit limit(1, {.length = 4, .max_wait = 60s, .look_every = 60s});
    std::optional<ConcurrencyLimit::Permit> held = limit.try_acquire();
    const std::function<bool()> stays = [] { return false; };
    std::vector<std::string> served;
    std::vector<std::optional<Refusal>> refusals(3);
    for (int i = 0; i < 3; ++i) ask(io, limit, stays, "waiting", served, refusals[i]);
    io.poll();
    ASSERT_EQ(limit.waiting(), 3u);
    const Refusal why = for_good ? Refusal::Closing : Refusal::Stopped;
    EXPECT_EQ(for_good ? limit.close(why) : limit.turn_away(why), 3u);
    io.run_for(10s);  // returns as soon as every request has its answer
    EXPECT_TRUE(io.stopped());
    EXPECT_EQ(refusals, (std::vector<std::optional<Refusal>>(3, why)));
    EXPECT_EQ(limit.waiting(), 0u);

    std::optional<Refusal> later;
    io.restart();
    ask(io, limit, stays, "later", served, later);
    io.poll();
    EXPECT_EQ(limit.waiting(), for_good ? 0u : 1u);
    held.reset();
    io.run();
    EXPECT_EQ(served, for_good ? std::vector<std::string>{} : std::vector<std::string>{"later"});
    EXPECT_EQ(later, for_good ? std::optional<Refusal>(Refusal::Closing) : std::nullopt);
    EXPECT_EQ(limit.available(), 1u);
  }
}

}  // namespace
}  // namespace vorn::daemon
