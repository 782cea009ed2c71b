/*
 * Covers JSON in both directions, together with the number and time formats that go with it.
 * JsonWriter output is compared byte for byte, and parse_json is checked for what it accepts, what
 * it refuses and where it places the error. The two sides treat bad UTF-8 differently: the writer
 * replaces it with U+FFFD, while the parser refuses the document. The last tests read typed fields
 * out of a parsed value, where a missing or unfit field comes back as an error.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/time_format.hpp"

namespace vorn::core {
namespace {

TEST(FormatF64, ShortestRoundTripLaidOutByExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows mark where the layout changes: 1e-5 and 1e15 are written out in full, while 1e-7 and
  // 1e16 take an exponent. A whole number written out keeps ".0", so it still reads as a float.
  // 0.1 + 0.2 needs all 17 digits to read back as the same double. NaN and the infinities become
  // null, as JSON has no number for them.
  const std::vector<Case> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.0125, "0.0125"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-7, "1e-7"},
      {1e15, "1000000000000000.0"},
      {1.5e16, "1.5e16"},
      {1e16, "1e16"},
      {-2.5, "-2.5"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f64(c.value), c.text) << c.text;
}

TEST(FormatRfc3339, FractionDigitsFollowThePrecision) {
  using namespace std::chrono;
  const UtcTime base = sys_days{2025y / March / 1} + 8h;
  struct Case {
    nanoseconds offset;
    const char* text;
  };
  // The fraction has 0, 3, 6 or 9 digits, the fewest that hold the value exactly: 123us needs six
  // and 100ns needs nine. Zeros at the end of a group stay, as in .250.
  const std::vector<Case> cases = {
      {0ns, "2025-03-01T08:00:00Z"},
      {250ms, "2025-03-01T08:00:00.250Z"},
      {123us, "2025-03-01T08:00:00.000123Z"},
      {100ns, "2025-03-01T08:00:00.000000100Z"},
      {1ms, "2025-03-01T08:00:00.001Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339_utc(base + c.offset), c.text);
}

TEST(ParseRfc3339, AcceptsOffsetsAndRefusesOtherText) {
  using namespace std::chrono;
  auto t = parse_rfc3339("2025-03-01T10:00:00.5+02:00");
  ASSERT_TRUE(t);
  // 10:00 at +02:00 is 08:00 UTC. The one-digit fraction .5 is read as 500 ms and written back
  // with three digits.
  EXPECT_EQ(format_rfc3339_utc(*t), "2025-03-01T08:00:00.500Z");
  // In turn: no text, no time of day, no offset, month 13, and a character left over after a good
  // time.
  for (const char* bad : {"", "2025-03-01", "2025-03-01T08:00:00", "2025-13-01T00:00:00Z", "2025-03-01T08:00:00Zx"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

TEST(JsonWriter, CompactAndPrettyForms) {
  JsonWriter compact;
  compact.begin_object().member("a", 1).member("s", std::string("x\"\n\x01")).key("list").begin_array().end_array();
  compact.key("o").begin_object().end_object().member("f", 0.0).key("n").null().end_object();
  EXPECT_EQ(compact.text(), R"({"a":1,"s":"x\"\n\u0001","list":[],"o":{},"f":0.0,"n":null})");

  // The argument is the number of spaces for each level of nesting. This form also puts a space
  // after the colon.
  JsonWriter pretty(2);
  pretty.begin_object().member("b", true).key("xs").begin_array().integer(1).integer(2).end_array().end_object();
  EXPECT_EQ(pretty.text(), "{\n  \"b\": true,\n  \"xs\": [\n    1,\n    2\n  ]\n}");
}

TEST(JsonWriter, TextThatIsNotUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string name;
    std::string text;
    std::string written;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // One mark stands for the longest start of a valid sequence, not for each byte. E2 82 before "a"
  // gives one mark and keeps the "a", and F0 9F 98 at the end gives one. ED can't be followed by
  // A0, nor C0 begin anything, so their bytes are marked singly: three for the surrogate, two for
  // the overlong slash. The quote after that slash is still escaped.
  const std::vector<Case> cases = {
      {"well-formed text kept", "caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"lone high bytes", "/\xFF\xFE", "\"/" + fffd + fffd + "\""},
      {"sequence cut by ASCII", "\xE2\x82" "a", "\"" + fffd + "a\""},
      {"sequence cut at the end", "x\xF0\x9F\x98", "\"x" + fffd + "\""},
      {"surrogate half", "\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
      {"overlong slash", "\xC0\xAF\"", "\"" + fffd + fffd + "\\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonWriter writer;
    // The same text goes in as name and as value, because both have to be repaired.
    writer.begin_object().member(c.text, c.text).end_object();
    EXPECT_EQ(writer.text(), "{" + c.written + ":" + c.written + "}");
    // The parser refuses bad UTF-8, so a good parse shows that no broken byte was left.
    EXPECT_TRUE(parse_json(writer.text()));
  }
}

TEST(ParseJson, StrictReadingTable) {
  struct Case {
    const char* text;
    bool ok;
    const char* error;
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"b":[true,null,"x"]})", true, ""},
      {R"({"a":1,"a":2})", false, "duplicate field `a` at line 1 column 8"},
      {"{\n  \"a\": tru\n}", false, "expected value at line 2 column 8"},
      {R"({"a":1,})", false, "trailing comma at line 1 column 8"},
      {R"({"a":1} x)", false, "trailing characters at line 1 column 9"},
      {R"("\ud800")", false, "lone surrogate in string at line 1 column 8"},
      {"", false, "EOF while parsing a value at line 1 column 1"},
      {"01", false, "invalid number at line 1 column 2"},
      // Bad UTF-8 is what is said, wherever it stands and whatever else is wrong.
      {"[\"a\xFF" "b\"]", false, "invalid UTF-8 at line 1 column 1"},
      {"[\"a\\n\xC3\"]", false, "invalid UTF-8 at line 1 column 1"},
      {"[1, x, \"\xFF\"]", false, "invalid UTF-8 at line 1 column 1"},
      {"[1] \xFF", false, "invalid UTF-8 at line 1 column 1"},
      {"{\"a\":\xC3\xA9}", false, "expected value at line 1 column 6"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    // A document that wrongly parsed is already reported above and has no error to read.
    if (!c.ok && !parsed) {
      EXPECT_EQ(parsed.error().message(), c.error) << c.text;
    }
  }
  auto last_wins = parse_json(R"({"a":1,"a":2})", DuplicateMembers::LastWins);
  ASSERT_TRUE(last_wins);
  EXPECT_EQ((*last_wins)["a"], 2);
}

// Strings are searched sixty-four, sixteen and eight bytes at a time; what
// ends or breaks a plain run is found wherever it falls in a block.
TEST(ParseJson, StringsReadTheSameAtEveryOffset) {
  struct Case {
    std::string name;
    std::string inner;  // placed at each offset of a plain run
    std::optional<std::string> read;  // none: the document is refused
  };
  // JSON demands escapes only for control bytes below 0x20, so 0x1F is refused while 0x7F reads as
  // itself. The rows that mix an escape with other bytes check that the bytes after the escape are
  // still examined.
  const std::vector<Case> cases = {
      {"escaped quote", R"(\")", "\""},
      {"escaped backslash", R"(\\)", "\\"},
      {"escaped unicode", R"(\u00e9)", "\xC3\xA9"},
      {"two-byte character", "\xC3\xA9", "\xC3\xA9"},
      {"tab, unescaped", "\t", std::nullopt},
      {"line feed, unescaped", "\n", std::nullopt},
      {"byte 0x1F", "\x1F", std::nullopt},
      {"byte 0x7F", "\x7F", "\x7F"},
      {"three-byte character", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"character after an escape", "\\t\xC3\xA9", "\t\xC3\xA9"},
      {"lone continuation byte", "\x80", std::nullopt},
      {"overlong form", "\xC0\x80", std::nullopt},
      {"encoded surrogate", "\xED\xA0\x80", std::nullopt},
      {"character cut short", "\xE2\x82", std::nullopt},
      {"bad byte after an escape", "\\t\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    // 140 is two blocks of sixty-four and twelve more, so each row falls on every position within
    // a block and also across the border between two.
    for (std::size_t at = 0; at <= 140; ++at) {
      SCOPED_TRACE(c.name + " at " + std::to_string(at));
      // The filler adds up to 140 bytes at every offset, so within a row only the position
      // changes, not the length.
      const std::string before(at, 'a'), after(140 - at, 'b');
      const auto parsed = parse_json("\"" + before + c.inner + after + "\"");
      // Ends the test at the first wrong offset, which the trace names; otherwise one fault could
      // be reported 141 times. It also makes *c.read below valid whenever the parse succeeded.
      ASSERT_EQ(parsed.has_value(), c.read.has_value());
      if (parsed) {
        EXPECT_EQ(parsed->get<std::string>(), before + *c.read + after);
      }
    }
  }
  // A plain run that ends the text is cut short, at any length.
  for (std::size_t length = 0; length <= 140; ++length) {
    EXPECT_FALSE(parse_json("\"" + std::string(length, 'a'))) << length;
  }
}

TEST(ParseJson, NumbersKeepTheirKind) {
  auto v = parse_json(R"([18446744073709551615, -9223372036854775808, 1.5, 1e400])");
  EXPECT_FALSE(v);  // 1e400 overflows
  // The first number is 2^64 - 1, which fits only an unsigned 64-bit integer. 2e0 equals 2 but
  // counts as a float, because the notation decides and not the value.
  v = parse_json(R"([18446744073709551615, -1, 1.5, 2e0])");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  EXPECT_TRUE((*v)[1].is_number_integer());
  EXPECT_TRUE((*v)[2].is_number_float());
  EXPECT_TRUE((*v)[3].is_number_float());
}

TEST(JsonFields, MissingAndWrongTypes) {
  auto v = parse_json(R"({"s":"x","n":5,"neg":-1})");
  ASSERT_TRUE(v);
  EXPECT_EQ(field::string(*v, "s").value(), "x");
  EXPECT_EQ(field::string(*v, "t").error().text, "missing field `t`");
  EXPECT_EQ(field::string(*v, "n").error().text, "invalid type for `n`: expected a string");
  // The last argument is the largest value allowed: 5 is a good u64 but lies above 4.
  EXPECT_EQ(field::u64(*v, "n", 4).error().text, "number out of range for `n`");
  EXPECT_FALSE(field::u64(*v, "neg"));
}

}  // namespace
}  // namespace vorn::core
