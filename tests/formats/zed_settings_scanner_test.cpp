/*
 * Checks the conversion of JSONC to plain JSON and the functions that find braces, members and one
 * string value by byte offset in the raw text. Conversion is compared with exact outputs and with
 * Python's json5. The finders build on each other: the range of the openai body found in a text is
 * what the search for its api_url string takes as limits. Offsets count from 0, a range's end is
 * exclusive, and whatever is not found gives an empty optional.
 */
#include "connectors/formats/zed_settings_scanner.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/json_reader.hpp"
#include "tests/formats/fixture.hpp"
#include "tests/formats/json5_oracle.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::connectors::formats {
namespace {

TEST(JsoncToJson, RemovesCommentsAndTrailingCommasExactly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> table = {
      // a line comment goes, its line feed stays
      {"{\"a\": 1, // last\n}", "{\"a\": 1 \n}"},
      // a block comment becomes spaces, keeping its line feeds
      {"a/* x\ny */b", "a  \n    b"},
      {"/**/", "  "},
      {"/*/ still open */x", std::string(15, ' ') + "x"},
      // never closed: blanked up to the next-to-last byte, the last left out
      {"[1] /* abc", "[1]" + std::string(4, ' ')},
      {"1 // no line feed", "1 "},
      // comment openers inside strings are text; escaped quotes do not end them
      {R"({"u": "http://x//y", "c": "/* no */"})", R"({"u": "http://x//y", "c": "/* no */"})"},
      {R"(["a\"//b", "c\\"] // x)", R"(["a\"//b", "c\\"] )"},
      // the comma before a closing bracket goes, the white space stays
      {"[1, 2 ,\n ]", "[1, 2 \n ]"},
      {"{\"a\": [1,], \"b\": {\"c\": 2,},}", "{\"a\": [1], \"b\": {\"c\": 2}}"},
      {"{\"a\": 1, /* c */ }", "{\"a\": 1" + std::string(7, ' ') + "}"},
      {R"(["x,]", ",}"])", R"(["x,]", ",}"])"},
      // a slash alone is an ordinary byte
      {"1 / 2", "1 / 2"},
      {"", ""},
  };
  for (const auto& c : table) EXPECT_EQ(jsonc_to_json(c.in), c.out) << c.in;
}

TEST(JsoncToJson, AgreesWithPythonJson5OnJsoncDocuments) {
  // Only one comma before a bracket is forgiven: `[1,,]` still has a comma too many after
  // conversion, and a text with only a comment converts to nothing, which is not a document.
  const std::vector<std::string> corpus = {
      fixture("zed_settings_wired_by_hand.jsonc"),
      fixture("zed_settings_without_models.jsonc"),
      "// header\n{\n  \"a\": 1, // one\n  /* block\n     comment */\n  \"b\": [true, false, null,],\n}\n",
      R"({"u": "http://x//y", "c": "/* no */", "e": "a\"//b", "s": "\\"})",
      "[1, [2, 3,], {\"a\": [], \"b\": {},},]",
      "{\"a\": 1, /* c */ }",
      "{\"\u00e9\": \"\u65e5\u672c\", \"n\": -1.5e3, \"z\": 0}",
      "{ /* nothing */ }",
      "[]",
      "\"just a string\" // and a comment",
      // refused by both
      "{\"a\": 1 \"b\": 2}",
      "{\"a\": \"x}",
      "{\"a\": 1",
      "[1,,]",
      "{\"a\": 1,}}",
      "// only a comment",
  };
  const auto verdicts = testing::json5_oracle(corpus);
  // Verdicts are matched to documents by index, so a short answer from the oracle must stop the
  // test before the loop.
  ASSERT_EQ(verdicts.size(), corpus.size());
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const std::string converted = jsonc_to_json(corpus[i]);
    const auto ours = core::parse_json(converted, core::DuplicateMembers::LastWins);
    // Both sides must agree on whether a document is accepted at all; contents are compared only
    // when both accept it.
    EXPECT_EQ(ours.has_value(), verdicts[i].has_value()) << corpus[i];
    if (ours && verdicts[i]) {
      EXPECT_EQ(ours->dump(), verdicts[i]->dump()) << corpus[i];
    }
    // Line feeds survive, so reader errors point at the right line.
    EXPECT_EQ(std::ranges::count(converted, '\n'), std::ranges::count(corpus[i], '\n')) << corpus[i];
  }
}

TEST(FindMatchingBrace, SkipsStringsAndCommentsAndStopsAtTheEnd) {
  struct Case {
    std::string text;
    std::size_t open;
    std::optional<std::size_t> close;
  };
  // In the text with a line break, the braces at 3, 9 and 17 lie in a string, a block comment and
  // a line comment, so the match is at 19. An offset that is not on an opening brace, or lies past
  // the end, gives no result; the function does not look ahead for a brace.
  const std::vector<Case> table = {
      {"{}", 0, 1},
      {"{ {} [ { } ] }", 0, 13},
      {"{ {} [ { } ] }", 2, 3},
      {R"({ "}" /* } */ // }
})",
       0, 19},
      {"x{}", 0, std::nullopt},
      {"{}", 5, std::nullopt},
      {"{ \"never closed }", 0, std::nullopt},
      {"{ /* never closed }", 0, std::nullopt},
      {"{ {}", 0, std::nullopt},
  };
  for (const auto& c : table) EXPECT_EQ(find_matching_brace(c.text, c.open), c.close) << c.text;
}

TEST(FindMemberKey, LooksAtTheTopLevelOfTheRangeOnly) {
  struct Case {
    std::string text;
    std::size_t from;
    std::optional<std::size_t> at;
  };
  // The result is the offset of the key's opening quote. In `{"a": "k", "k": 1}` the value at 6 is
  // passed over and the key at 11 is found. Starting at 7 in the nested case puts the search
  // inside the object of `a`, whose closing brace ends it before the outer `k`.
  const std::vector<Case> table = {
      {R"({"k": 1})", 1, 1},
      {R"({"k" : 1})", 1, 1},
      {"{\"k\"\r\n\t: 1}", 1, 1},
      // nested objects and lists are not searched
      {R"({"a": {"k": 1}, "b": [{"k": 2}]})", 1, std::nullopt},
      // a value equal to the key has no colon after it
      {R"({"a": "k", "k": 1})", 1, 11},
      // written with an escape, or with a comment before the colon: no match
      {R"({"\u006b": 1})", 1, std::nullopt},
      {R"({"k" /* c */ : 1})", 1, std::nullopt},
      // keys in comments do not count
      {"{// \"k\": 1\n\"k\": 2}", 1, 11},
      // the search ends at the brace that closes the range's own container
      {R"({"a": {"x": 1}, "k": 2})", 7, std::nullopt},
      {R"({"a": "never closed)", 1, std::nullopt},
  };
  for (const auto& c : table) EXPECT_EQ(find_member_key(c.text, c.from, c.text.size(), "k"), c.at) << c.text;
}

TEST(FindMemberKey, KeyAndColonMustLieInTheRange) {
  const std::string text = R"({"k": 1})";
  // The key fills offsets 1 to 3 and its colon is at 4. An end of 3 cuts off the closing quote, 4
  // leaves out the colon, and 5 is the first end that takes in both.
  EXPECT_EQ(find_member_key(text, 1, 3, "k"), std::nullopt);
  EXPECT_EQ(find_member_key(text, 1, 4, "k"), std::nullopt);
  EXPECT_EQ(find_member_key(text, 1, 5, "k"), 1u);
}

TEST(FindMemberObject, FindsOnlyObjectValues) {
  struct Case {
    std::string text;
    std::optional<std::size_t> at;
  };
  // The offset is that of the value's opening brace, with white space after the colon skipped. A
  // comment there is not skipped, so that member is not found.
  const std::vector<Case> table = {
      {R"({"k": {}})", 6},
      {"{\"k\":\n  {}}", 8},
      {R"({"k": []})", std::nullopt},
      {R"({"k": "{"})", std::nullopt},
      {R"({"k": null})", std::nullopt},
      {R"({"k": /* c */ {}})", std::nullopt},
      {R"({"x": {"k": {}}})", std::nullopt},
  };
  for (const auto& c : table) EXPECT_EQ(find_member_object(c.text, 1, c.text.size(), "k"), c.at) << c.text;
}

TEST(FindOpenaiObject, ReturnsTheBodyOfLanguageModelsOpenai) {
  const std::string text = "// settings\n{ \"language_models\": { \"x\": {}, \"openai\": { \"v\": 1 } } }";
  const auto body = find_openai_object(text);
  ASSERT_TRUE(body.has_value());
  // The range leaves out both braces: it begins after the opening one and ends on the closing one.
  EXPECT_EQ(text.substr(body->begin, body->end - body->begin), " \"v\": 1 ");
  EXPECT_EQ(text[body->end], '}');

  // The root must be an object, and both names must sit directly at their own level. An unclosed
  // string or comment swallows the closing braces, which leaves no complete object to return.
  const std::vector<std::string> not_found = {
      "x { \"language_models\": { \"openai\": {} } }",
      "[{ \"language_models\": { \"openai\": {} } }]",
      "{ \"language_models\": [{ \"openai\": {} }] }",
      "{ \"language_models\": { \"ollama\": {} } }",
      "{ \"language_models\": { \"openai\": null } }",
      "{ \"language_models\": { \"x\": { \"openai\": {} } } }",
      "{ \"other\": { \"language_models\": { \"openai\": {} } } }",
      "{ \"language_models\": { \"openai\": { \"never closed } } }",
      "/* never closed { \"language_models\": { \"openai\": {} } }",
      "",
  };
  for (const auto& t : not_found) EXPECT_EQ(find_openai_object(t), std::nullopt) << t;
}

TEST(FindApiUrlString, FindsOnlyAStringAtTheTopOfTheBody) {
  struct Case {
    std::string body;
    std::optional<std::string> literal;
  };
  const std::vector<Case> table = {
      {R"( "api_url" : "http://a" )", R"("http://a")"},
      {"\n\"api_url\":\r\n\"x\\\"y\"", R"("x\"y")"},
      {R"( "models": [{ "api_url": "inner" }], "api_url": "outer" )", R"("outer")"},
      {R"( "models": [{ "api_url": "inner" }] )", std::nullopt},
      {R"( "api_url": null )", std::nullopt},
      {R"( "api_url": 5 )", std::nullopt},
      {R"( "api_url": { "x": "y" } )", std::nullopt},
      {R"( "api_url": "never closed )", std::nullopt},
  };
  for (const auto& c : table) {
    // Wrapping the body in braces gives the limits the same meaning as a range from
    // find_openai_object: just after the opening brace, up to the closing one.
    const std::string text = "{" + c.body + "}";
    const auto span = find_api_url_string(text, 1, text.size() - 1);
    if (!c.literal) {
      EXPECT_EQ(span, std::nullopt) << c.body;
      continue;
    }
    ASSERT_TRUE(span.has_value()) << c.body;
    // The span takes in the quotes and leaves escapes as written, so it can be replaced directly
    // by another literal.
    EXPECT_EQ(text.substr(span->begin, span->end - span->begin), *c.literal);
  }
}

TEST(FindApiUrlString, FindsTheHandWrittenValueInARealFile) {
  const std::string text = fixture("zed_settings_wired_by_hand.jsonc");
  const auto body = find_openai_object(text);
  ASSERT_TRUE(body.has_value());
  // Both ranges hold offsets into the full text, so they are passed on without any shift.
  const auto span = find_api_url_string(text, body->begin, body->end);
  ASSERT_TRUE(span.has_value());
  EXPECT_EQ(text.substr(span->begin, span->end - span->begin), "\"https://upstream.example/v1\"");
}

}  // namespace
}  // namespace vorn::connectors::formats
