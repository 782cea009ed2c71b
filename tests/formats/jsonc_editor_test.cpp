/*
 * Pins down an editor that changes one top-level string member of a JSONC text and leaves the
 * bytes around it alone. The tests go from the parts to the whole: escaping a string, finding the
 * member, then setting it, where a found member has its value replaced and a missing one is
 * inserted behind the root brace. wire_copilot chains three such edits, and the last two tests run
 * it over a commented settings file and over an empty object.
 */
#include "connectors/formats/jsonc_editor.hpp"

#include <gtest/gtest.h>

#include "core/json_reader.hpp"

namespace vorn::connectors::formats {
namespace {

constexpr const char* kEndpoint = "github.copilot.advanced.modelEndpoint";
constexpr const char* kApiKey = "github.copilot.advanced.modelApiKey";
constexpr const char* kModelId = "github.copilot.advanced.modelId";

// The three edits the Copilot connector makes, in its order.
core::Result<std::string> wire_copilot(std::string text, const std::string& url) {
  // Each edit works on the text the one before produced, and the first failure ends the chain with
  // its error. The first pair names its type in full because the list's element type is deduced
  // from it.
  for (const auto& [name, value] : {std::pair<std::string, std::string>{kEndpoint, url},
                                    {kApiKey, "hpfg-wbkej"},
                                    {kModelId, "vorn-auto"}}) {
    auto next = jsonc_set_string_value(text, name, value);
    if (!next) return next;
    text = std::move(*next);
  }
  return text;
}

TEST(JsoncEscapeString, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> table = {
      {"plain/path \u00e9", "plain/path \u00e9"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\t\n\r", "\\t\\n\\r"},
      {std::string("\x01\x08\x0c\x1f", 4), "\\u0001\\u0008\\u000c\\u001f"},
      {std::string("\0", 1), "\\u0000"},
      {"\x7f", "\x7f"},
  };
  for (const auto& c : table) EXPECT_EQ(jsonc_escape_string(c.in), c.out) << c.in;
}

TEST(JsoncFindTopLevelKey, FindsTheFirstDepthOneString) {
  struct Case {
    std::string text;
    std::optional<std::size_t> at;
  };
  // Offsets are bytes from the start of the text to the opening quote. Brackets add no depth, so
  // the n in [{"n": 1}] is at depth one, offset 2. An escaped quote does not end a string: in the
  // fourth row the match is at 15, behind the whole value.
  const std::vector<Case> table = {
      {R"({"n": "v"})", 1},
      {R"({"x": {"n": 1}})", std::nullopt},
      {R"({"x": "n", "n": 1})", 6},
      {R"({"x": "\"n\"", "n": 1})", 15},
      {"{// \"n\": 1\n \"n\": 2}", 12},
      {"{/* \"n\": 1 */ \"n\": 2}", 14},
      {R"([{"n": 1}])", 2},
      {R"({"nn": 1, "n": 2})", 10},
      {R"({"a": 1})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : table) EXPECT_EQ(jsonc_find_top_level_key(c.text, "n"), c.at) << c.text;
  // A value equal to the needle counts as well: it comes first.
  EXPECT_EQ(jsonc_find_top_level_key(R"({"x": "n", "n": 1})", "x"), 1u);
  EXPECT_EQ(jsonc_find_top_level_key(R"({"a": "n", "n": "v"})", "n"), 6u);
}

TEST(JsoncSetStringValue, EditsInPlaceAsTheTableSays) {
  struct Case {
    std::string text;
    std::string result;
  };
  // An insertion puts a line feed, two blanks and the member straight after the brace, then a
  // comma if other members follow; comments alone do not count as members. A replacement swaps the
  // quoted value and keeps the blanks around the colon.
  const std::vector<Case> table = {
      // inserted after the root brace, before the old members
      {R"({"a": 1})", "{\n  \"n\": \"v\",\"a\": 1}"},
      // an object without other members gets no trailing comma
      {"{}", "{\n  \"n\": \"v\"}"},
      {"{ /* nothing */ }\n", "{\n  \"n\": \"v\" /* nothing */ }\n"},
      {"{\n  // nothing yet\n}", "{\n  \"n\": \"v\"\n  // nothing yet\n}"},
      // replaced where it stands, comments and commas around it kept
      {"{\n  \"n\": \"old\", // why\n  \"b\": 2,\n}", "{\n  \"n\": \"v\", // why\n  \"b\": 2,\n}"},
      {R"({"n" :  "o\"ld"})", R"({"n" :  "v"})"},
      // only depth 1 counts; the first occurrence is edited
      {R"({"x": {"n": "keep"}})", "{\n  \"n\": \"v\",\"x\": {\"n\": \"keep\"}}"},
      {R"({"n": "1", "n": "2"})", R"({"n": "v", "n": "2"})"},
      // needles inside comments and strings are ignored
      {"{// \"n\": \"c\"\n\"s\": \"\\\"n\\\": x\"}", "{\n  \"n\": \"v\",// \"n\": \"c\"\n\"s\": \"\\\"n\\\": x\"}"},
      // the first object of a root array
      {R"([{"a": 1}, {}])", "[{\n  \"n\": \"v\",\"a\": 1}, {}]"},
  };
  for (const auto& c : table) {
    const auto edited = jsonc_set_string_value(c.text, "n", "v");
    ASSERT_TRUE(edited.has_value()) << c.text << ": " << edited.error().message();
    EXPECT_EQ(*edited, c.result) << c.text;
  }
}

TEST(JsoncSetStringValue, RefusesWhatItCannotEdit) {
  struct Case {
    std::string text;
    std::string message;
  };
  // In the first row the search stops at the value "n", finds a comma where a colon is needed and
  // gives up rather than looking further. Blanks may stand around the colon, but comments there
  // are refused. A brace inside a comment or a string is no root.
  const std::vector<Case> table = {
      {R"({"x": "n", "n": "v"})", "expected ':' after \"n\""},
      {R"({"n" /* c */ : "v"})", "expected ':' after \"n\""},
      {R"({"n")", "expected ':' after \"n\""},
      {R"({"n": null})", "expected string value for \"n\""},
      {R"({"n": 5})", "expected string value for \"n\""},
      {R"({"n": /* c */ "v"})", "expected string value for \"n\""},
      {R"({"n": )", "expected string value for \"n\""},
      {R"({"n": "never closed\})", "unterminated string value for \"n\""},
      {"", "no root '{' found in JSONC document"},
      {"// only a comment {\n", "no root '{' found in JSONC document"},
      {R"("{" [1])", "no root '{' found in JSONC document"},
  };
  for (const auto& c : table) {
    const auto edited = jsonc_set_string_value(c.text, "n", "v");
    ASSERT_FALSE(edited.has_value()) << c.text;
    EXPECT_EQ(edited.error().kind(), core::CoreError::Kind::ConfigParse) << c.text;
    EXPECT_EQ(edited.error().path(), "<settings.json>");
    EXPECT_EQ(edited.error().text(), c.message) << c.text;
  }
}

TEST(JsoncSetStringValue, EscapesTheNewValue) {
  const auto edited = jsonc_set_string_value(R"({"n": "x"})", "n", "a\"b\\c\x01/\u00e9");
  ASSERT_TRUE(edited.has_value());
  EXPECT_EQ(*edited, "{\"n\": \"a\\\"b\\\\c\\u0001/\u00e9\"}");
}

TEST(JsoncSetStringValue, CopilotEditsKeepEveryOtherByte) {
  // Comments, CRLF line ends, a trailing comma, no final line feed.
  const std::string before =
      "// user settings\r\n"
      "{\r\n"
      "  /* theme */ \"workbench.colorTheme\": \"Default Dark+\",\r\n"
      "  \"github.copilot.advanced.modelEndpoint\": \"http://old:1/v1\", // keep me\r\n"
      "  \"editor.tabSize\": 4,\r\n"
      "}";
  // The endpoint is replaced where it stands. The other two are missing and go in behind the
  // brace, the later one in front. Inserted lines begin with a bare line feed, and the brace's old
  // CRLF now follows the last inserted comma.
  const std::string after =
      "// user settings\r\n"
      "{\n"
      "  \"github.copilot.advanced.modelId\": \"vorn-auto\",\n"
      "  \"github.copilot.advanced.modelApiKey\": \"hpfg-wbkej\",\r\n"
      "  /* theme */ \"workbench.colorTheme\": \"Default Dark+\",\r\n"
      "  \"github.copilot.advanced.modelEndpoint\": \"http://127.0.0.1:7878/v1\", // keep me\r\n"
      "  \"editor.tabSize\": 4,\r\n"
      "}";
  const auto wired = wire_copilot(before, "http://127.0.0.1:7878/v1");
  ASSERT_TRUE(wired.has_value()) << wired.error().message();
  EXPECT_EQ(*wired, after);

  // A second run finds all three members and writes the same values, so nothing changes.
  const auto again = wire_copilot(*wired, "http://127.0.0.1:7878/v1");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, after);
}

TEST(JsoncSetStringValue, AnEmptyObjectStaysStrictJson) {
  // Cline and Roo read the same file with a strict JSON reader.
  const auto wired = wire_copilot("{}", "http://127.0.0.1:7878/v1");
  ASSERT_TRUE(wired.has_value());
  const auto doc = core::parse_json(*wired);
  ASSERT_TRUE(doc.has_value()) << *wired;
  EXPECT_EQ((*doc)[kEndpoint], "http://127.0.0.1:7878/v1");
  EXPECT_EQ((*doc)[kApiKey], "hpfg-wbkej");
  EXPECT_EQ((*doc)[kModelId], "vorn-auto");
  // The order is the reverse of the edits, since each goes in front of the one before. The
  // endpoint went into an empty object and so has no comma behind it.
  EXPECT_EQ(*wired,
            "{\n  \"github.copilot.advanced.modelId\": \"vorn-auto\","
            "\n  \"github.copilot.advanced.modelApiKey\": \"hpfg-wbkej\","
            "\n  \"github.copilot.advanced.modelEndpoint\": \"http://127.0.0.1:7878/v1\"}");
}

}  // namespace
}  // namespace vorn::connectors::formats
