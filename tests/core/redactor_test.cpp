#include "core/redactor.hpp"

#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "core/hex.hpp"

namespace vorn::core {
namespace {

std::string vendor_key_of(std::size_t n) {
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

// Every secret the user may see or send goes through one redactor: the
// config diff, the support bundle, the log lines. One row per shape, each
// also hidden behind the escapes a file or a URL may use.
TEST(Redactor, EverySecretIsReplacedWhateverItsShapeOrEscapes) {
  const std::string p = build::kApiKeyPrefix;
  const std::string key = vendor_key_of(24);
  const std::string r = key_redaction_text();
  const std::string mark(kRedactedMark);
  // The user's own key, of no known shape (a key given through
  // VORN_API_KEY), with characters JSON and URLs escape.
  const std::string own = "Prod/Key+With=Marks-01";
  const std::string github_token = "ghp_" + std::string("aB3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1dE3fG5");
  struct Case {
    const char* name;
    std::string text;
    std::string redacted;
  };
  const std::vector<Case> cases = {
      // The vendor's keys: the prefix, then 20 bytes or more of key bytes.
      {"whole text", key, r},
      {"inside JSON", R"({"k":")" + key + R"(","n":1})", R"({"k":")" + r + R"(","n":1})"},
      {"run goes on past 20", key + "-_Zz9", r},
      {"glued to a word before", "Bearer_x" + key, "Bearer_x" + r},
      {"two keys", key + " " + key, r + " " + r},
      {"19 bytes kept", vendor_key_of(19) + ".", vendor_key_of(19) + "."},
      {"short run then a key", p + "ab " + key, p + "ab " + r},
      {"prefix repeated in a short run", p + p + "x", p + p + "x"},
      {"key after a repeated prefix", p + key, r},
      {"ends at a non-key byte", key + "Ã©" + "tail", r + "Ã©tail"},
      // Escapes are read while secrets are looked for; what is shown stays
      // as it was written.
      {"one escape inside", R"({"api_key":")" + key.substr(0, 4) + "\\u0061" + key.substr(5) + R"(",)",
       R"({"api_key":")" + r + R"(",)"},
      {"upper-case digits", key.substr(0, 4) + "\\u004A" + key.substr(5), r},
      {"escaped prefix", escape_of(p[0]) + key.substr(1), escape_of(p[0]) + p.substr(1) + mark},
      {"every byte escaped", every_byte_escaped(key) + "!", every_byte_escaped(p) + mark + "!"},
      {"escape ends the run", key + "\\u0021" + "a", r + "\\u0021a"},
      {"non-ASCII escape ends the run", key + "\\u00e9" + "a", r + "\\u00e9a"},
      {"short escaped run kept", p + "\\u0061bc", p + "\\u0061bc"},
      {"not an escape", key.substr(0, 4) + "\\u00G1" + key.substr(5), key.substr(0, 4) + "\\u00G1" + key.substr(5)},
      {"cut escape at the end", key + "\\u00", r + "\\u00"},
      {"a URL escape", "?key=" + p + "%61" + key.substr(4), "?key=" + r},
      // The user's own key, by value.
      {"own key", "key=" + own + ";", "key=" + mark + ";"},
      {"own key JSON-escaped", R"({"key":"Prod\/Key+With=Marks\u002d01"})", R"({"key":")" + mark + R"("})"},
      {"own key URL-escaped", "token=Prod%2FKey%2BWith%3DMarks-01&x=1", "token=" + mark + "&x=1"},
      // Common shapes of other secrets.
      {"an sk- key", "OPENAI_API_KEY=sk-proj-Abc123def456GHI789jkl", "OPENAI_API_KEY=sk-" + mark},
      {"an escaped sk- key", R"("sk\u002dant-api03-Xy12Zw34Vu56Ts78")", R"("sk\u002d)" + mark + R"(")"},
      {"sk- inside a word", "disk-space-remaining-on-device-2024", "disk-space-remaining-on-device-2024"},
      {"sk- before a word with no digit", "sk-learn-is-a-python-library", "sk-learn-is-a-python-library"},
      {"a bearer token", "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30.c2ln",
       "Authorization: Bearer " + mark},
      {"a bearer token in lower case", "bearer AbCdEf0123456789xyz", "bearer " + mark},
      {"a GitHub token behind Bearer", "Bearer " + github_token, "Bearer ghp_" + mark},
      {"a GitHub token", "token: " + github_token, "token: ghp_" + mark},
      {"a GitHub OAuth token", "gho_16C7e42F292c6912E7710c838347Ae178B4a", "gho_" + mark},
      {"a GitHub fine-grained token", "github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyz",
       "github_pat_" + mark},
      {"a Google API key", "key=AIzaSyA1234567890abcdefghijklmnopqrstu&q=x", "key=AIza" + mark + "&q=x"},
      {"a long hex run", "token " + std::string(32, 'c') + std::string(32, '7'), "token " + mark},
      {"a hex run inside a word", "xyz" + std::string(16, 'a') + std::string(16, '1'),
       "xyz" + std::string(16, 'a') + std::string(16, '1')},
      {"a base64 run", "aws_secret=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "aws_secret=" + mark},
      // What secrets are not.
      {"the placeholder", "Authorization: Bearer hpfg-wbkej", "Authorization: Bearer hpfg-wbkej"},
      {"an entry id", "01HZY3K8Q9V2M4N6P7R8S9T0UV", "01HZY3K8Q9V2M4N6P7R8S9T0UV"},
      {"a uuid", "550e8400-e29b-41d4-a716-446655440000", "550e8400-e29b-41d4-a716-446655440000"},
      {"a path", "/home/someone/projects/MyApplication2/src/components/Header",
       "/home/someone/projects/MyApplication2/src/components/Header"},
      {"a long name", "ThisIsAVeryLongCamelCaseIdentifierNameWithoutAnyDigit",
       "ThisIsAVeryLongCamelCaseIdentifierNameWithoutAnyDigit"},
      {"a folder named with a time stamp", "/h/.vorn/preflight-20250101T000000000000000Z-7",
       "/h/.vorn/preflight-20250101T000000000000000Z-7"},
      {"a short own secret is no secret", "hunter", "hunter"},
      {"nothing to do", "plain \\u0041 text", "plain \\u0041 text"},
      {"empty", "", ""},
  };
  const std::vector<std::string> own_secrets = {own, "hunter"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact(c.text, own_secrets), c.redacted);
  }
}

}  // namespace
}  // namespace vorn::core
