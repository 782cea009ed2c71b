/*
 * Checks the edit that puts a URL at language_models.openai.api_url in JSONC settings text and
 * leaves the bytes around it alone. Expected results are assembled from the original text and a
 * few ready-made inserts, one for each level that may be missing. Each result in the placement
 * table is then read back with the JSON reader and edited a second time. Texts that cannot be
 * edited must give a ConfigParse error with the path and an exact message.
 */
#include "connectors/formats/zed_settings_edit.hpp"

#include <gtest/gtest.h>

#include "connectors/formats/zed_settings_scanner.hpp"
#include "core/json_reader.hpp"
#include "tests/formats/fixture.hpp"

namespace vorn::connectors::formats {
namespace {

constexpr const char* kUrl = "http://127.0.0.1:7878/v1";
// Handed to each edit beside the text, and expected back from the error's path() when an edit is
// refused.
const std::filesystem::path kPath = "/home/u/.config/zed/settings.json";

constexpr const char* kFresh =
    "{\n  \"language_models\": {\n    \"openai\": {\n      \"api_url\": \"http://127.0.0.1:7878/v1\"\n    }\n  }\n}\n";
// The three inserts below nest by depth, at two, four and six spaces. Each starts with a line feed
// and ends without a comma, so every case adds what its container needs: a comma when members
// follow, or a line feed and the closing indent when there are none.
constexpr const char* kBlock = "\n  \"language_models\": {\n    \"openai\": {\n      \"api_url\": \"http://127.0.0.1:7878/v1\"\n    }\n  }";
constexpr const char* kOpenai = "\n    \"openai\": {\n      \"api_url\": \"http://127.0.0.1:7878/v1\"\n    }";
constexpr const char* kApiUrl = "\n      \"api_url\": \"http://127.0.0.1:7878/v1\"";

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

// What the status check reads back from the text.
std::optional<std::string> api_url_of(std::string_view text) {
  // Comments and trailing commas have to go first, as the text is then parsed as plain JSON. Of
  // duplicate members the last counts.
  const auto doc = core::parse_json(jsonc_to_json(text), core::DuplicateMembers::LastWins);
  if (!doc) return std::nullopt;
  // A missing member yields the null default, which the string test below turns into no value.
  const auto value = doc->value("/language_models/openai/api_url"_json_pointer, nlohmann::json());
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

TEST(ZedSettingsEdit, PlacesTheValueAsTheTableSays) {
  struct Case {
    std::string text;
    std::string result;
  };
  const std::vector<Case> table = {
      // blank, or only comments: a fresh document
      {"", kFresh},
      {" \n\t\r\n", kFresh},
      {"\u00a0\u3000", kFresh},
      {"// nothing here yet\n/* really */\n", kFresh},
      // an existing string: only the literal changes
      {R"({"language_models": {"openai": {"api_url": "http://old/v1", "x": [1,]}},})",
       R"({"language_models": {"openai": {"api_url": "http://127.0.0.1:7878/v1", "x": [1,]}},})"},
      {R"({"language_models":{"openai":{"api_url" : "a\"b"}}})",
       R"({"language_models":{"openai":{"api_url" : "http://127.0.0.1:7878/v1"}}})"},
      // openai without api_url: inserted at its start
      {R"({"language_models": {"openai": {}}})",
       concat({R"({"language_models": {"openai": {)", kApiUrl, "\n    }}}"})},
      {R"({"language_models": {"openai": { /* none */ }}})",
       concat({R"({"language_models": {"openai": {)", kApiUrl, "\n     /* none */ }}}"})},
      {R"({"language_models": {"openai": {"available_models": []}}})",
       concat({R"({"language_models": {"openai": {)", kApiUrl, R"(,"available_models": []}}})"})},
      // language_models without openai: the openai object at its start
      {R"({"language_models": {}})", concat({R"({"language_models": {)", kOpenai, "\n  }}"})},
      {R"({"language_models": {"ollama": {}}})",
       concat({R"({"language_models": {)", kOpenai, R"(,"ollama": {}}})"})},
      // no language_models: the block right after the root brace
      {"{}", concat({"{", kBlock, "\n}"})},
      {"{ // empty\n}", concat({"{", kBlock, "\n // empty\n}"})},
      {R"({"theme": "x"})", concat({"{", kBlock, R"(,"theme": "x"})"})},
      {R"(// lead { "language_models"
{"other": {"language_models": {"openai": {}}}})",
       concat({"// lead { \"language_models\"\n{", kBlock, R"(,"other": {"language_models": {"openai": {}}}})"})},
  };
  for (const auto& c : table) {
    const auto edited = zed_settings_with_api_url(c.text, kUrl, kPath);
    ASSERT_TRUE(edited.has_value()) << c.text << ": " << edited.error().message();
    EXPECT_EQ(*edited, c.result) << c.text;
    EXPECT_EQ(api_url_of(*edited), kUrl) << *edited;
    // The second edit finds the string the first one wrote and replaces it with the same literal,
    // so repeating the edit must change nothing.
    const auto again = zed_settings_with_api_url(*edited, kUrl, kPath);
    ASSERT_TRUE(again.has_value()) << *edited;
    EXPECT_EQ(*again, *edited);
  }
}

TEST(ZedSettingsEdit, KeepsEveryOtherByteOfAHandWrittenFile) {
  const std::string wired = fixture("zed_settings_wired_by_hand.jsonc");
  const std::string old_literal = "\"https://upstream.example/v1\"";
  std::string expected = wired;
  // The quotes belong to the replaced piece on both sides, so the new literal may differ in length
  // while the text before and after it stays the same.
  expected.replace(wired.find(old_literal), old_literal.size(), std::string("\"") + kUrl + "\"");
  const auto edited = zed_settings_with_api_url(wired, kUrl, kPath);
  ASSERT_TRUE(edited.has_value()) << edited.error().message();
  EXPECT_EQ(*edited, expected);

  const std::string bare = fixture("zed_settings_without_models.jsonc");
  expected = bare;
  // The search finds the line feed before the root brace, and adding 2 steps over both characters
  // to the position just inside the object. The comma joins the block to the members already
  // there.
  expected.insert(bare.find("\n{") + 2, concat({kBlock, ","}));
  const auto inserted = zed_settings_with_api_url(bare, kUrl, kPath);
  ASSERT_TRUE(inserted.has_value()) << inserted.error().message();
  EXPECT_EQ(*inserted, expected);
  EXPECT_EQ(api_url_of(*inserted), kUrl);
}

TEST(ZedSettingsEdit, RefusesTextsItCannotEditSafely) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Expected where the reader and the scanner see different members. With two `openai` objects,
  // changing the first would leave the reader with the URL of the second, so the edit would appear
  // to work and have no effect.
  const std::string cannot_place =
      "zed settings.json: language_models.openai.api_url cannot be set in place (duplicate or escaped member names)";
  const std::vector<Case> table = {
      {R"({"k": "sk-secret" "b": 2})", "zed settings.json is not valid JSONC: expected `,` or `}` at line 1 column 19"},
      {"{\n  \"a\": \"open\n}", "zed settings.json is not valid JSONC: control character in string at line 2 column 13"},
      {"[]", "zed settings.json root is not a JSON object"},
      {"42 // answer", "zed settings.json root is not a JSON object"},
      {R"([{"language_models": {}}])", "zed settings.json root is not a JSON object"},
      {R"({"language_models": "x"})", "zed settings.json: language_models is not a JSON object"},
      {R"({"language_models": null})", "zed settings.json: language_models is not a JSON object"},
      {R"({"language_models": [{"openai": {}}]})", "zed settings.json: language_models is not a JSON object"},
      {R"({"language_models": {"openai": true}})", "zed settings.json: language_models.openai is not a JSON object"},
      {R"({"language_models": {"openai": {"api_url": null}}})",
       "zed settings.json: language_models.openai.api_url is not a string"},
      {R"({"language_models": {"openai": {"api_url": {"u": "x"}}}})",
       "zed settings.json: language_models.openai.api_url is not a string"},
      {R"({"language_models": {"openai": {"api_url": "a", "api_url": 5}}})",
       "zed settings.json: language_models.openai.api_url is not a string"},
      // the reader keeps the last of two members, the scanner finds the first
      {R"({"language_models": 1, "language_models": {"openai": {"api_url": "a"}}})", cannot_place},
      {R"({"language_models": {"openai": {"api_url": "a"}}, "language_models": {"openai": {"api_url": "b"}}})",
       cannot_place},
      {R"({"language_models": {"openai": {"api_url": "a"}, "openai": {"api_url": "b"}}})", cannot_place},
      // names written with escapes are invisible to the scanner
      {R"({"language\u005fmodels": {"openai": {}}})", cannot_place},
      {R"({"language_models": {"\u006fpenai": {}}})", cannot_place},
      {R"({"language_models": {"openai": {"api\u005furl": "a"}}})", cannot_place},
  };
  for (const auto& c : table) {
    const auto edited = zed_settings_with_api_url(c.text, kUrl, kPath);
    ASSERT_FALSE(edited.has_value()) << c.text << " gave " << *edited;
    EXPECT_EQ(edited.error().kind(), core::CoreError::Kind::ConfigParse) << c.text;
    EXPECT_EQ(edited.error().path(), kPath);
    // Comparing the whole text also shows that no value from the settings, such as `sk-secret`,
    // ends up in the message.
    EXPECT_EQ(edited.error().text(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace vorn::connectors::formats
