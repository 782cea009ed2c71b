#include <ctime>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "core/redactor.hpp"
#include "daemon/logging/logging.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon {
namespace {

using namespace std::chrono;

core::UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

TEST(LogLine, TimeIsLocalWithMillisecondsAndOffset) {
  const auto t = at(2024, 3, 9, 22, 5, 7, 42);
  struct Case {
    const char* zone;
    const char* ts;
  };
  for (const Case& c : std::vector<Case>{{"UTC0", "2024-03-09T22:05:07.042Z"},
                                         {"XYZ-2", "2024-03-10T00:05:07.042+02:00"},
                                         {"XYZ+5:30", "2024-03-09T16:35:07.042-05:30"}}) {
    testkit::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(make_log_line(spdlog::level::info, "m", t).ts, c.ts) << c.zone;
  }
}

TEST(LogLine, EscapesLineFeedsOnlyAndNamesLevels) {
  const auto t = core::utc_now();
  EXPECT_EQ(make_log_line(spdlog::level::info, "a\nb", t).message, "a\\nb");
  EXPECT_EQ(make_log_line(spdlog::level::info, "a\r\nb\tc", t).message, "a\r\\nb\tc");
  struct Case {
    spdlog::level::level_enum level;
    const char* name;
  };
  for (const Case& c : std::vector<Case>{{spdlog::level::trace, "TRACE"},
                                         {spdlog::level::debug, "DEBUG"},
                                         {spdlog::level::info, "INFO"},
                                         {spdlog::level::warn, "WARN"},
                                         {spdlog::level::err, "ERROR"},
                                         {spdlog::level::critical, "ERROR"}}) {
    EXPECT_EQ(make_log_line(c.level, "", t).level, c.name);
  }
}

TEST(LogFilter, OnlyWellFormedFiltersReplaceTheDefault) {
  for (const char* ok : {"info", "debug,vorn_daemon::api=trace", "WARN", "curl=off", "info,,curl=error"}) {
    EXPECT_TRUE(is_valid_log_filter(ok)) << ok;
  }
  for (const char* bad : {"", " ", "loud", "vorn_daemon=loud", "=debug", "info,x=y"}) {
    EXPECT_FALSE(is_valid_log_filter(bad)) << bad;
  }
  {
    testkit::ScopedEnv filter("SPDLOG_LEVEL", "nonsense");
    testkit::ScopedEnv color("NO_COLOR", "");
    const LogSettings s = log_settings_from_env();
    EXPECT_EQ(s.filter, "info,curl=warn");
    EXPECT_TRUE(s.color);
  }
  testkit::ScopedEnv filter("SPDLOG_LEVEL", "debug");
  testkit::ScopedEnv color("NO_COLOR", "1");
  const LogSettings s = log_settings_from_env();
  EXPECT_EQ(s.filter, "debug");
  EXPECT_FALSE(s.color);
}

TEST(LogRing, TailAndTruncation) {
  LogRing ring;
  const auto line = [](int i) { return LogLine{"ts", "INFO", std::to_string(i)}; };
  for (int i = 1; i <= 5; ++i) ring.push(line(i));
  struct Case {
    std::uint64_t n;
    std::vector<std::string> messages;
    bool truncated;
  };
  for (const Case& c : std::vector<Case>{{10, {"1", "2", "3", "4", "5"}, false},
                                         {5, {"1", "2", "3", "4", "5"}, false},
                                         {3, {"3", "4", "5"}, true},
                                         {0, {}, true}}) {
    const LogTail tail = ring.tail(c.n);
    std::vector<std::string> got;
    for (const auto& l : tail.lines) got.push_back(l.message);
    EXPECT_EQ(got, c.messages) << c.n;
    EXPECT_EQ(tail.truncated, c.truncated) << c.n;
  }

  LogRing full;
  for (int i = 1; i <= 2001; ++i) full.push(line(i));
  EXPECT_EQ(full.tail(5000).lines.size(), 2000u);
  EXPECT_EQ(full.tail(5000).lines.front().message, "2");
  EXPECT_TRUE(full.tail(5000).truncated);
  const LogTail ten = full.tail(10);
  ASSERT_EQ(ten.lines.size(), 10u);
  EXPECT_EQ(ten.lines.front().message, "1992");
  EXPECT_EQ(ten.lines.back().message, "2001");
  EXPECT_TRUE(ten.truncated);
}

// Installs the process-wide logger, so it runs once per test process.
TEST(Logging, EventsReachTheRingThroughTheFilter) {
  testkit::ScopedEnv color("NO_COLOR", "1");
  auto ring = LogRing::create();
  ASSERT_TRUE(install_logging(ring, LogSettings{"info,curl=warn", false}));

  log::info(kLogTarget, "ipc bearer token written", {{"path", "/h/.vorn/socket-token"}});
  log::warn(kLogTarget, "", {{"x", 1}, {"y", 2}});
  log::info(kLogTarget, "two\nlines");
  log::debug(kLogTarget, "not admitted");
  log::info(kHttpClientLogTarget, "client chatter");
  log::warn(kHttpClientLogTarget, "client trouble");
  log::error("vorn_daemon::api", "");
  // No secret reaches a line: the user's key by value, whatever its shape.
  core::remember_own_secret("my-own-key-0123456789");
  log::warn(kHttpClientLogTarget, "> Authorization: Bearer my-own-key-0123456789", {{"key", "my-own-key-0123456789"}});

  const LogTail tail = ring->tail(100);
  ASSERT_EQ(tail.lines.size(), 6u);
  EXPECT_EQ(tail.lines[5].message, "> Authorization: Bearer \u2026REDACTED\u2026 key=\u2026REDACTED\u2026");
  EXPECT_EQ(tail.lines[0].message, "ipc bearer token written path=/h/.vorn/socket-token");
  EXPECT_EQ(tail.lines[0].level, "INFO");
  EXPECT_EQ(tail.lines[1].message, "x=1 y=2");
  EXPECT_EQ(tail.lines[1].level, "WARN");
  EXPECT_EQ(tail.lines[2].message, "two\\nlines");
  EXPECT_EQ(tail.lines[3].message, "client trouble");
  EXPECT_EQ(tail.lines[4].message, "");
  EXPECT_EQ(tail.lines[4].level, "ERROR");
  EXPECT_FALSE(tail.truncated);

  const auto again = install_logging(LogRing::create(), LogSettings{"info", false});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "failed to set global default subscriber");
}

}  // namespace
}  // namespace vorn::daemon
