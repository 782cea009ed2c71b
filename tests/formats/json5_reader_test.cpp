/*
 * Tests the JSON5 reader against a table of expected values and refusals, against python3-json5 on
 * the same table, and against it again on documents altered by a repeatable random process.
 * Results are brought into canonical form and compared as dumped text. Further tests cover the
 * position and wording of errors, the search for non-finite numbers and one realistic settings
 * file. The table serves two tests, and its oracle mark decides which rows the second one uses.
 */
#include "connectors/formats/json5_reader.hpp"

#include <random>

#include <gtest/gtest.h>

#include "tests/formats/json5_oracle.hpp"

namespace vorn::connectors::formats {
namespace {

using testing::canonical_json5_value;

// Where python3-json5 departs from the JSON5 grammar, or cannot be asked.
enum class Oracle { Agrees, Differs };

// One row of the shared table. A row marked Differs is still checked against its value, but is not
// sent to the oracle.
struct Json5Case {
  std::string input;
  // The value as JSON text, non-finite numbers as {"$nonfinite": ...}; nothing
  // when the input must be refused.
  std::optional<std::string> value;
  Oracle oracle = Oracle::Agrees;
};

// nested(3) is [[[]]]. The table accepts depth 128 and refuses 129, which fixes the reader's
// nesting limit.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const std::vector<Json5Case>& cases() {
  // The number type counts: 5. must be the float 5.0, while +1 stays an integer.
  // 18446744073709551615 is the largest unsigned 64-bit integer; one more, in decimal or
  // hexadecimal, must become a float. 1e400 overflows to infinity and 1e-400 falls to 0.0. Of two
  // equal member names the later wins. The escape \0 is accepted alone but not before a digit.
  static const std::vector<Json5Case> table = {
      // comments and white space
      {"// lead\n{/* inner */ a: 1} // tail", R"({"a":1})"},
      {"1 // no line feed at the end", "1"},
      {"/* a */ /* b */ 2", "2"},
      {"\u00a0\ufeff{\u2003a\u3000:\t\v\f1}\u2028\r\n", R"({"a":1})"},
      // member names
      {"{$_a1: 1, b2: 2}", R"({"$_a1":1,"b2":2})"},
      {"{null: 1, true: 2, Infinity: 3}", R"({"Infinity":3,"null":1,"true":2})"},
      {"{'single': 1, \"double\": 2}", R"({"double":2,"single":1})"},
      {"{\u00e9: 1, a\u00e9: 2}", "{\"\u00e9\":1,\"a\u00e9\":2}"},
      {"{\\u0061b: 1}", R"({"ab":1})"},
      {"{a: 1, 'a': 2}", R"({"a":2})"},
      // strings
      {R"('say "hi"')", R"("say \"hi\"")"},
      {R"("it's")", R"("it's")"},
      {R"('\b\f\n\r\t\v\0')", R"("\b\f\n\r\t\u000b\u0000")"},
      {R"('\x41\u00e9\'\"\\\/')", "\"A\u00e9'\\\"\\\\/\""},
      {R"('\a\q')", R"("aq")"},
      {"'a\\\nb'", R"("ab")"},
      {"'a\\\r\nb'", R"("ab")"},
      {"'a\\\u2028b'", R"("ab")"},
      {R"('\uD83D\uDE00')", "\"\U0001F600\""},
      {"'a\tb'", R"("a\tb")"},
      {"'a\u2028b'", "\"a\u2028b\"", Oracle::Differs},
      // trailing commas and nesting
      {"{a: [1, {b: 'c',},],}", R"({"a":[1,{"b":"c"}]})"},
      {"[1, 2,]", "[1,2]"},
      {nested(128), nested(128), Oracle::Differs},
      {nested(129), std::nullopt, Oracle::Differs},
      // numbers
      {"0x1F", "31"},
      {"0X1f", "31"},
      {"-0x10", "-16", Oracle::Differs},
      {"+0x10", "16", Oracle::Differs},
      {".5", "0.5"},
      {"5.", "5.0"},
      {"-.5", "-0.5"},
      {"5.e3", "5000.0"},
      {"+1.5e+3", "1500.0"},
      {"+1", "1"},
      {"-0", "0"},
      {"-0.0", "-0.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "18446744073709551616"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"0x10000000000000000", "18446744073709551616"},
      {"1e400", R"({"$nonfinite":"+inf"})"},
      {"1e-400", "0.0"},
      {"Infinity", R"({"$nonfinite":"+inf"})"},
      {"-Infinity", R"({"$nonfinite":"-inf"})"},
      {"+Infinity", R"({"$nonfinite":"+inf"})", Oracle::Differs},
      {"NaN", R"({"$nonfinite":"nan"})"},
      {"-NaN", R"({"$nonfinite":"nan"})"},
      {"+NaN", R"({"$nonfinite":"nan"})", Oracle::Differs},
      {"[null, true, false]", "[null,true,false]"},
      // refused
      {"", std::nullopt},
      {"  // only a comment\n", std::nullopt},
      {"/* never closed 1", std::nullopt},
      {"/ 1", std::nullopt},
      {"[,]", std::nullopt},
      {"{,}", std::nullopt},
      {"[1,,]", std::nullopt},
      {"{a: 1,,}", std::nullopt},
      {"[1 2]", std::nullopt},
      {"{a: 1}{", std::nullopt},
      {"{a 1}", std::nullopt},
      {"{a b: 1}", std::nullopt},
      {"{1a: 1}", std::nullopt},
      {"{\\u0031: 1}", std::nullopt, Oracle::Differs},
      {"{a: }", std::nullopt},
      {"01", std::nullopt},
      {"00", std::nullopt},
      {"0x", std::nullopt},
      {"0xg", std::nullopt},
      {".", std::nullopt},
      {".e1", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"infinity", std::nullopt},
      {"Infinityx", std::nullopt},
      {"undefined", std::nullopt},
      {"'abc", std::nullopt},
      {"'a\nb'", std::nullopt},
      {R"('\1')", std::nullopt},
      {R"('\01')", std::nullopt},
      {R"('\u12')", std::nullopt},
      {R"('\xZ1')", std::nullopt},
      {R"('\uD800')", std::nullopt, Oracle::Differs},
      {"\"\xff\"", std::nullopt, Oracle::Differs},
  };
  return table;
}

std::string describe(const std::string& input) {
  // Escapes everything beyond ASCII and replaces invalid bytes; with the default handler the row
  // holding \xff would throw here instead of being reported.
  return nlohmann::json(input).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

TEST(Json5Reader, AcceptsAndRefusesAsTheTableSays) {
  for (const auto& c : cases()) {
    const auto parsed = parse_json5(c.input);
    if (!c.value) {
      EXPECT_FALSE(parsed.has_value()) << describe(c.input);
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << describe(c.input) << ": " << parsed.error().message();
    // Both sides are parsed and dumped, so spacing and member order do not matter, but 1 and 1.0
    // differ.
    EXPECT_EQ(canonical_json5_value(*parsed).dump(), nlohmann::json::parse(*c.value).dump()) << describe(c.input);
  }
}

TEST(Json5Reader, AgreesWithPythonJson5) {
  std::vector<std::string> inputs;
  for (const auto& c : cases()) {
    // The row with the invalid byte \xff has to stay out in any case, as the texts are handed over
    // as JSON.
    if (c.oracle == Oracle::Agrees) inputs.push_back(c.input);
  }
  const auto verdicts = testing::json5_oracle(inputs);
  // Fatal, since verdicts is indexed in step with inputs; a failed oracle run returns an empty
  // list.
  ASSERT_EQ(verdicts.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto ours = parse_json5(inputs[i]);
    EXPECT_EQ(ours.has_value(), verdicts[i].has_value()) << describe(inputs[i]);
    if (ours && verdicts[i]) {
      EXPECT_EQ(canonical_json5_value(*ours).dump(), verdicts[i]->dump()) << describe(inputs[i]);
    }
  }
}

// Small edits of valid documents: deletions, insertions of JSON5 tokens and
// moved slices, the same every run.
std::vector<std::string> mutated_documents() {
  // Seeds and tokens are pure ASCII, so edits at byte positions cannot split a character and leave
  // invalid UTF-8, which the oracle call could not pass on.
  const std::vector<std::string> seeds = {
      "{a:1,b:[1,2,],c:'x',}",
      "// c\n{'a': \"b\", $c: 0x1F, d: .5, e: 5., f: +1, g: -Infinity, h: NaN}",
      "['\\x41\\u00e9\\n\\\n', /* c */ null, true, false]",
      "{a: {b: {c: [1e3, -2.5E-3, 0]}}}",
      "'a\\'b\"c'",
      "{key_1: 'v', 'q': \"w\"}",
      "[0, -0, 0.0, 1e-5, 123456789012345678]",
  };
  const std::vector<std::string> tokens = {
      "{", "}", "[", "]", ",", ":", "'", "\"", "\\", "/", "*", ".", "+", "-", "0", "1", "9", "x", "e", "a",
      "n", "u", "I", "N", " ", "\n", "Infinity", "NaN", "//", "/*", "*/", "0x", "\\u0041", "true", "null"};
  // A fixed seed and a plain remainder give the same sequence with every standard library; the
  // results of std::uniform_int_distribution may differ between them.
  std::mt19937 rng(20240601);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::vector<std::string> out;
  for (const auto& seed : seeds) {
    for (int k = 0; k < 150; ++k) {
      std::string t = seed;
      // One to three edits. The loop ends when the text runs empty, because pick(0) would divide
      // by zero.
      for (std::size_t edits = 1 + pick(3); edits > 0 && !t.empty(); --edits) {
        const std::size_t i = pick(t.size());
        switch (pick(3)) {
          case 0: t.erase(i, 1); break;
          case 1: t.insert(i, tokens[pick(tokens.size())]); break;
          default: {
            // Moves the slice from i up to j to the end: abcde with i = 1 and j = 3 becomes adebc.
            // If j equals i or the length, the text stays as it was.
            const std::size_t j = i + pick(t.size() - i + 1);
            t = t.substr(0, i) + t.substr(j) + t.substr(i, j - i);
          }
        }
      }
      out.push_back(std::move(t));
    }
  }
  return out;
}

// Forms on which python3-json5 departs from the JSON5 grammar.
bool has_known_oracle_difference(std::string_view text) {
  // Searched in the raw text, so a form inside a string or comment counts as well. -Infinity and
  // -NaN are not listed: there both readers must agree.
  for (std::string_view form : {"+0x", "+0X", "-0x", "-0X", "+Infinity", "+NaN"}) {
    if (text.find(form) != std::string_view::npos) return true;
  }
  return false;
}

TEST(Json5Reader, AgreesWithPythonJson5OnMutatedDocuments) {
  const auto inputs = mutated_documents();
  const auto verdicts = testing::json5_oracle(inputs);
  ASSERT_EQ(verdicts.size(), inputs.size());
  // Seven seeds with 150 mutants each give 1050 inputs, so at least 106 must be accepted.
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto ours = parse_json5(inputs[i]);
    accepted += ours.has_value();
    // The dumps are compared only when both accepted: equal verdicts and a value of ours mean that
    // the oracle's value is there to dereference.
    const bool same = ours.has_value() == verdicts[i].has_value() &&
                      (!ours || canonical_json5_value(*ours).dump() == verdicts[i]->dump());
    EXPECT_TRUE(same || has_known_oracle_difference(inputs[i])) << describe(inputs[i]);
  }
  // The mutants must still exercise the accepting paths.
  EXPECT_GT(accepted, inputs.size() / 10);
}

TEST(Json5Reader, ErrorsNameLineAndColumnButNoContent) {
  struct Case {
    std::string input;
    std::size_t line;
    std::size_t column;
  };
  const std::vector<Case> table = {
      {"{\n  key: 'sk-secret-value' extra\n}", 2, 26},
      {"{\r\n  a: 1,\r\n  b 2\r\n}", 3, 5},
      {"[1,\n  'sk-secret-value", 2, 3},
      {"{\n  \u00e9\u00e9: 01\n}", 2, 8},
      {"{a: 1}\n/* sk-secret-value", 2, 1},
  };
  for (const auto& c : table) {
    const auto parsed = parse_json5(c.input);
    ASSERT_FALSE(parsed.has_value()) << describe(c.input);
    EXPECT_EQ(parsed.error().line, c.line) << describe(c.input) << ": " << parsed.error().message();
    EXPECT_EQ(parsed.error().column, c.column) << describe(c.input) << ": " << parsed.error().message();
    EXPECT_EQ(parsed.error().message().find("secret"), std::string::npos) << parsed.error().message();
    EXPECT_EQ(parsed.error().message().find("extra"), std::string::npos) << parsed.error().message();
  }
}

TEST(Json5Reader, FindsNonFiniteNumbersAnywhere) {
  struct Case {
    std::string input;
    bool non_finite;
  };
  // 1e308 still fits a double. A string that spells Infinity and a member named NaN are not
  // numbers, so the last row has none to find.
  const std::vector<Case> table = {
      {"{a: [1, {b: NaN}]}", true},
      {"[-Infinity]", true},
      {"Infinity", true},
      {"{a: [1.5, 1e308, 'Infinity'], NaN: 0}", false},
  };
  for (const auto& c : table) {
    const auto parsed = parse_json5(c.input);
    ASSERT_TRUE(parsed.has_value()) << c.input;
    EXPECT_EQ(has_non_finite_number(*parsed), c.non_finite) << c.input;
  }
}

TEST(Json5Reader, ReadsATypicalSettingsFile) {
  // Mixes many forms in one document: the // inside the quoted address must not start a comment,
  // the comma after 'b' must not add a third element, and 0x8000 must read as 32768.
  const std::string text = R"(// OpenClaw settings
{
  agents: {
    defaults: { model: { primary: 'anthropic/claude', fallbacks: ['a', 'b',], }, },
  },
  models: {
    providers: {
      local: {
        baseUrl: 'http://127.0.0.1:11434/v1',
        contextWindow: 0x8000,
        temperature: .7,
      },
    },
  },
}
)";
  const auto parsed = parse_json5(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_EQ((*parsed)["agents"]["defaults"]["model"]["primary"], "anthropic/claude");
  EXPECT_EQ((*parsed)["agents"]["defaults"]["model"]["fallbacks"].size(), 2u);
  EXPECT_EQ((*parsed)["models"]["providers"]["local"]["contextWindow"], 32768);
  EXPECT_DOUBLE_EQ((*parsed)["models"]["providers"]["local"]["temperature"].get<double>(), 0.7);
}

}  // namespace
}  // namespace vorn::connectors::formats
