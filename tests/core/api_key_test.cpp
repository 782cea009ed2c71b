#include "core/api_key.hpp"

#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "core/hex.hpp"

namespace vorn::core {
namespace {

std::string key_of_length(std::size_t n) {
  std::string key = build::kApiKeyPrefix;
  while (key.size() < n) key.push_back('a');
  return key;
}

// The JSON escape of one ASCII byte.
std::string escape_of(char c) { return "\\u00" + hex_encode(std::string_view(&c, 1)); }

std::string every_byte_escaped(std::string_view text) {
  std::string out;
  for (char c : text) out += escape_of(c);
  return out;
}

TEST(ApiKeyFormat, ShapeTable) {
  const std::string prefix = build::kApiKeyPrefix;
  std::string upper_prefix = prefix;
  for (char& c : upper_prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string key;
    bool valid;
    const char* why;
  };
  const std::vector<Case> cases = {
      {key_of_length(19), false, "19 bytes"},
      {key_of_length(20), true, "20 bytes"},
      {key_of_length(200), true, "no upper limit"},
      {upper_prefix + key_of_length(20).substr(3), upper_prefix == prefix, "prefix case differs"},
      {"xyz" + key_of_length(20).substr(3), false, "wrong prefix"},
      {key_of_length(19) + "-", true, "hyphen"},
      {key_of_length(19) + "_", true, "underscore"},
      {key_of_length(19) + "Z9", true, "upper and digit"},
      {key_of_length(19) + " ", false, "space"},
      {key_of_length(19) + ".", false, "dot"},
      {key_of_length(19) + "\xC3\xA9", false, "non-ASCII letter"},
      {" " + key_of_length(20), false, "no trimming"},
      {key_of_length(20) + "\n", false, "no trimming at the end"},
      {"", false, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_api_key_format(c.key), c.valid) << c.why;
}

TEST(ApiKeyRedaction, EveryKeyShapedRunIsReplaced) {
  const std::string key = key_of_length(24);
  const std::string p = build::kApiKeyPrefix;
  struct Case {
    const char* name;
    std::string text;
    std::string redacted;
  };
  const std::vector<Case> cases = {
      {"whole text", key, "#"},
      {"inside JSON", R"({"k":")" + key + R"(","n":1})", R"({"k":"#","n":1})"},
      {"run goes on past 20", key + "-_Zz9", "#"},
      {"glued to a word before", "Bearer_x" + key, "Bearer_x#"},
      {"two keys", key + " " + key, "# #"},
      {"19 bytes kept", key_of_length(19) + ".", key_of_length(19) + "."},
      {"short run then a key", p + "ab " + key, p + "ab #"},
      {"prefix repeated in a short run", p + p + "x", p + p + "x"},
      {"key after a repeated prefix", p + key, "#"},
      {"ends at a non-key byte", key + "Ã©" + "tail", "#Ã©tail"},
      {"nothing to do", "plain text", "plain text"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact_api_keys(c.text, "#"), c.redacted);
  }
}

TEST(ApiKeyRedaction, EscapedKeysAreFoundThroughTheirEscapes) {
  const std::string key = key_of_length(24);
  const std::string p = build::kApiKeyPrefix;
  // The key's fifth byte, 'a', as an escape.
  const std::string escaped = key.substr(0, 4) + "\\u0061" + key.substr(5);
  struct Case {
    const char* name;
    std::string text;
    std::string redacted;
  };
  const std::vector<Case> cases = {
      {"plain key", "x " + key + " y", "x # y"},
      {"one escape inside", R"({"api_key":")" + escaped + R"(",)", R"({"api_key":"#",)"},
      {"upper-case digits", key.substr(0, 4) + "\\u004A" + key.substr(5), "#"},
      {"escaped prefix", escape_of(p[0]) + key.substr(1), "#"},
      {"every byte escaped", every_byte_escaped(key) + "!", "#!"},
      {"escape ends the run", key + "\\u0021" + "a", "#\\u0021a"},
      {"non-ASCII escape ends the run", key + "\\u00e9" + "a", "#\\u00e9a"},
      {"short escaped run kept", p + "\\u0061bc", p + "\\u0061bc"},
      {"not an escape", key.substr(0, 4) + "\\u00G1" + key.substr(5), key.substr(0, 4) + "\\u00G1" + key.substr(5)},
      {"cut escape at the end", key + "\\u00", "#\\u00"},
      {"nothing to do", "plain \\u0041 text", "plain \\u0041 text"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact_escaped_api_keys(c.text, "#"), c.redacted);
  }
}

}  // namespace
}  // namespace vorn::core
