/*
 * Checks how query strings become typed records for the log, activity, spend and notification
 * requests. Each table row goes through `read_query` for one record type and ends either as a
 * refusal or as a record whose absent members stay empty. The `effective_*` helpers then put in
 * the default and clamp what was given, so an out-of-range number is corrected while a malformed
 * one is refused. The last test calls `core::form_pairs` directly to pin the decoding of names and
 * values.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/percent_decode.hpp"
#include "daemon/api/query.hpp"

namespace vorn::daemon::api {
namespace {

TEST(ReadQuery, LinesTable) {
  struct Row {
    std::string query;
    std::optional<std::uint64_t> lines;  // none with `refused` false: absent
    bool refused = false;
    // Stays 0 in refused rows, where the loop moves on before comparing it.
    std::uint64_t effective = 0;
  };
  // The default is 100 and the bounds are 1 and 1000. 18446744073709551615 is the largest 64-bit
  // value, so it is read and then cut to 1000, while one more overflows and is refused. In
  // `x=1&x=2&&lines=%33` the repeated unknown name and the empty pair do no harm, and `%33`
  // decodes to "3".
  const Row rows[] = {
      {"", std::nullopt, false, 100},
      {"lines=7", 7, false, 7},
      {"lines=%2B7", 7, false, 7},        // "+" encoded: a sign
      {"lines=+7", std::nullopt, true},   // raw "+" is a space
      {"lines=-1", std::nullopt, true},
      {"lines=", std::nullopt, true},
      {"lines", std::nullopt, true},
      {"lines=abc", std::nullopt, true},
      {"lines=7.0", std::nullopt, true},
      {"lines=%2B", std::nullopt, true},
      {"lines=18446744073709551615", 18446744073709551615ull, false, 1000},
      {"lines=18446744073709551616", std::nullopt, true},
      {"lines=1&lines=2", std::nullopt, true},
      {"lines=0", 0, false, 1},
      {"lines=5000", 5000, false, 1000},
      {"lines=10&x=1", 10, false, 10},
      {"x=1&x=2&&lines=%33", 3, false, 3},
      {"LINES=3", std::nullopt, false, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    const auto read = read_query<LogTailQuery>(row.query);
    // Must be an ASSERT: `read.error()` and `*read` below are each valid for one outcome only.
    ASSERT_EQ(!read.has_value(), row.refused);
    if (row.refused) {
      const Response res = query_refusal_response(read.error());
      EXPECT_EQ(res.result_int(), 400u);
      EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
      EXPECT_TRUE(res.body().starts_with("Failed to deserialize query string: ")) << res.body();
      continue;
    }
    EXPECT_EQ(read->lines, row.lines);
    EXPECT_EQ(effective_lines(*read), row.effective);
  }
}

TEST(ReadQuery, LimitDefaultsAndBounds) {
  EXPECT_EQ(effective_limit(*read_query<ActivityQuery>("")), 50u);
  EXPECT_EQ(effective_limit(*read_query<ActivityQuery>("limit=0")), 1u);
  EXPECT_EQ(effective_limit(*read_query<ActivityQuery>("limit=9999")), 500u);
  // `lines=abc` would be refused for a log query, but this record has no such member, so it is
  // passed over.
  EXPECT_EQ(effective_limit(*read_query<ActivityQuery>("limit=12&lines=abc")), 12u);
  // Repeating a known name is refused even when both values agree.
  EXPECT_FALSE(read_query<ActivityQuery>("limit=1&limit=1"));
}

TEST(ReadQuery, ActivityFiltersTable) {
  struct FilterCase {
    std::string query;
    bool accepted;
    std::optional<std::string> before = {};
    bool errors_only = false;
    std::optional<std::string> day = {};
  };
  // `status=all` is accepted and leaves `errors_only` false, the same as no status. 2025-02-30 has
  // the right form but is no calendar day, and 2025-3-09 lacks the leading zero.
  const std::vector<FilterCase> cases = {
      {"", true},
      {"before=01JNW8JM90PH7AQ7RN3JXPEAKG", true, "01JNW8JM90PH7AQ7RN3JXPEAKG"},
      {"status=error", true, {}, true},
      {"status=all", true},
      {"day=2025-03-09&status=error&before=X", true, "X", true, "2025-03-09"},
      {"before=", false},
      {"status=errors", false},
      {"status=ERROR", false},
      {"status=error&status=error", false},
      {"day=2025-02-30", false},
      {"day=2025-3-09", false},
      {"day=2025-03-09&day=2025-03-10", false},
      {"before=a&before=b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto read = read_query<ActivityQuery>(c.query);
    ASSERT_EQ(read.has_value(), c.accepted);
    if (!read) continue;
    EXPECT_EQ(read->before, c.before);
    EXPECT_EQ(read->errors_only, c.errors_only);
    EXPECT_EQ(read->day, c.day);
  }
}

TEST(ReadQuery, SpendDaysDefaultsAndBounds) {
  EXPECT_EQ(effective_days(*read_query<SpendDaysQuery>("")), 30u);
  EXPECT_EQ(effective_days(*read_query<SpendDaysQuery>("days=0")), 1u);
  EXPECT_EQ(effective_days(*read_query<SpendDaysQuery>("days=7")), 7u);
  EXPECT_EQ(effective_days(*read_query<SpendDaysQuery>("days=100000")), 366u);
  EXPECT_FALSE(read_query<SpendDaysQuery>("days=a"));
}

TEST(ReadQuery, UnreadTable) {
  struct Row {
    std::string query;
    bool refused;
    bool unread = false;
  };
  // The match is on the exact lower-case words, made after decoding: `%74` is "t", so `%74rue`
  // reads as true.
  const Row rows[] = {
      {"", false, false},         {"unread=true", false, true}, {"unread=false", false, false},
      {"unread=TRUE", true},      {"unread=True", true},        {"unread=1", true},
      {"unread=yes", true},       {"unread=", true},            {"unread=true&unread=true", true},
      {"unread=%74rue", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    const auto read = read_query<NotificationsQuery>(row.query);
    ASSERT_EQ(!read.has_value(), row.refused);
    if (!row.refused) {
      EXPECT_EQ(unread_only(*read), row.unread);
    }
  }
}

TEST(ReadQuery, FormDecoding) {
  // Both `+` and `%20` become a space. `%zz` is not hex and stays as written. The lone byte 0xFF
  // is not UTF-8 and becomes U+FFFD, the bytes EF BF BD. An empty name and a missing `=` still
  // give a pair.
  const auto pairs = core::form_pairs("a+b=c%20d&e=%zz&%C3%A9=%FF&=v&k");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a b", "c d"}, {"e", "%zz"}, {"\xC3\xA9", "\xEF\xBF\xBD"}, {"", "v"}, {"k", ""}};
  EXPECT_EQ(pairs, expected);
}

}  // namespace
}  // namespace vorn::daemon::api
