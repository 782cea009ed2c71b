/*
 * Checks that strings written as YAML come back as the same strings, through this library's own
 * parser and through PyYAML run as a child process. One table of awkward strings feeds both the
 * document writer and the two functions that quote a single value. Separate cases pin how plain
 * scalars resolve, the exact quoted forms, and which values are refused. The two readers disagree
 * on words such as `yes`, so output has to suit both. The tests need /usr/bin/python3 with PyYAML
 * installed.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "connectors/formats/managed_block.hpp"
#include "connectors/formats/yaml_document.hpp"
#include "connectors/formats/yaml_scalar.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::connectors::formats {
namespace {

using namespace std::string_literals;

// Strings that a careless writer turns into another type, another structure
// or another string.
const std::vector<std::string> kTrickyStrings = {
    "", " ", " x", "x ", "a: b", "a:b", "a #b", "a#b", "#x", "- x", "-x", "-", "--- x", "...", "?", "? x", ":x",
    "x:", "yes", "No", "ON", "off", "y", "n", "true", "False", "null", "~", "NULL", "<<", "=", "123", "-1", "+1",
    "0x1F", "0o17", "0b101", "1_000", "1:30", "1e3", ".5", "1.2.3", "2001-12-14", ".inf", "-.INF", ".nan", "inf",
    "line\nbreak", "cr\rhere", "tab\there", "nul\0x"s, "\x7f", "esc\x1b", "nel\u0085", "ls\u2028", "bom\uFEFF",
    "nbsp\u00A0", "café 日本 🎉", "\"quoted\"", "'single'", "back\\slash", "@at", "`tick`", "%pct", "!bang", "&amp",
    "*star", "|pipe", ">gt", "[x]", "{x}", "a, b", "a [b] {c}", "http://127.0.0.1:7878/v1", "hpfg-wbkej",
    std::string(300, 'a')};

// What PyYAML (a YAML 1.1 reader, and the one the llm tool uses) makes of a
// file, as JSON.
nlohmann::json read_with_pyyaml(const std::string& yaml_text) {
  testkit::TempDir dir;
  const auto file = dir.path() / "doc.yaml";
  testkit::write_file(file, yaml_text);
  // The script sits in single quotes for the shell and passes through fmt::format, so it must hold
  // no single quote, and no braces except the field for the path.
  const std::string command = fmt::format(
      "/usr/bin/python3 -c 'import json, sys, yaml; "
      "sys.stdout.write(json.dumps(yaml.safe_load(open(sys.argv[1], encoding=\"utf-8\"))))' '{}'",
      file.string());
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // An exception in Python ends the child with a non-zero status, so YAML that PyYAML rejects is
    // reported here with its text.
    EXPECT_EQ(pclose(pipe), 0) << "PyYAML could not read:\n" << yaml_text;
  }
  // With exceptions off, empty or broken output becomes a discarded value, which equals no
  // expected document, so the caller's comparison fails instead of throwing.
  return nlohmann::json::parse(out, nullptr, false);
}

TEST(ResolvePlainScalar, CoreSchema) {
  struct Case {
    const char* text;
    PlainScalarType type;
  };
  // Near misses resolve to strings: `0o18` has a digit outside octal, `0x` has no digits, `1e` has
  // no exponent, and `-.nan` carries a sign that only infinity may have. Case matters too: `NULL`
  // is null but `nULL` is a string.
  const std::vector<Case> cases = {
      {"", PlainScalarType::Null},      {"~", PlainScalarType::Null},       {"NULL", PlainScalarType::Null},
      {"nULL", PlainScalarType::String}, {"True", PlainScalarType::Bool},   {"yes", PlainScalarType::String},
      {"-12", PlainScalarType::Int},    {"0x1f", PlainScalarType::Int},     {"0o17", PlainScalarType::Int},
      {"0o18", PlainScalarType::String}, {"0x", PlainScalarType::String},   {"1_000", PlainScalarType::String},
      {"1.", PlainScalarType::Float},   {".5", PlainScalarType::Float},     {"-1.5e-3", PlainScalarType::Float},
      {"1e", PlainScalarType::String},  {"+.inf", PlainScalarType::Float},  {".NaN", PlainScalarType::Float},
      {"-.nan", PlainScalarType::String}, {".", PlainScalarType::String},   {"vorn-auto", PlainScalarType::String},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_plain_scalar(c.text), c.type) << c.text;
}

TEST(YamlStrings, EveryStringReadsBackAsItselfInBothReaders) {
  YamlValue list = YamlValue::sequence();
  YamlValue map = YamlValue::mapping();
  nlohmann::json expected_list = nlohmann::json::array();
  nlohmann::json expected_map = nlohmann::json::object();
  for (const auto& s : kTrickyStrings) {
    list.items().push_back(YamlValue::string(s));
    // Using the string as a key as well tests the key position, where a plain `<<` would be taken
    // by PyYAML as a merge instead of a name.
    map.set(s, YamlValue::string(s));
    expected_list.push_back(s);
    expected_map[s] = s;
  }
  for (const YamlValue* doc : {&list, &map}) {
    const auto text = write_yaml_document(*doc);
    ASSERT_TRUE(text) << text.error().message();
    const auto ours = parse_yaml_document(*text);
    ASSERT_TRUE(ours) << ours.error().message();
    EXPECT_EQ(*ours, *doc);
    EXPECT_EQ(read_with_pyyaml(*text), doc == &list ? expected_list : expected_map) << *text;
  }
}

TEST(YamlStrings, PlainWhereItIsSafe) {
  // The URL stays plain because no space follows its colons, and `a'b` because its quote is not at
  // the start. `yes` is quoted although the core schema reads it as a string, since a YAML 1.1
  // reader makes it a boolean.
  EXPECT_EQ(*write_yaml_document(YamlValue::sequence({YamlValue::string("http://127.0.0.1:7878/v1"),
                                                      YamlValue::string("a'b"), YamlValue::string("yes"),
                                                      YamlValue::string("tab\there")})),
            "- http://127.0.0.1:7878/v1\n- a'b\n- \"yes\"\n- \"tab\\there\"\n");
}

TEST(QuoteYaml, LinesHoldExactlyTheValueInBothReaders) {
  std::string text;
  nlohmann::json expected = nlohmann::json::object();
  std::size_t i = 0;
  for (const auto& s : kTrickyStrings) {
    // Strings that cannot stand on one line are skipped here; the document writer test above still
    // covers them. The counter moves only for strings that are kept, so the names run v0, d0, v1,
    // d1 without gaps.
    if (!check_single_line_value(s)) continue;
    const auto plain_or_quoted = quote_yaml_value(s);
    const auto double_quoted = quote_yaml_double(s);
    ASSERT_TRUE(plain_or_quoted && double_quoted) << s;
    EXPECT_TRUE(double_quoted->starts_with('"'));
    text += fmt::format("v{}: {}\nd{}: {}\n", i, *plain_or_quoted, i, *double_quoted);
    expected[fmt::format("v{}", i)] = s;
    expected[fmt::format("d{}", i)] = s;
    ++i;
  }
  const auto ours = parse_yaml_document(text);
  ASSERT_TRUE(ours) << ours.error().message();
  // Two entries per kept string. A value that escaped its line and became a key of its own would
  // change the count.
  ASSERT_EQ(ours->entries().size(), expected.size());
  for (const auto& entry : ours->entries())
    EXPECT_EQ(*entry.value.as_string(), expected[*entry.key.as_string()].get<std::string>());
  EXPECT_EQ(read_with_pyyaml(text), expected) << text;
}

TEST(QuoteYaml, Forms) {
  EXPECT_EQ(*quote_yaml_value("http://127.0.0.1:7878/v1"), "http://127.0.0.1:7878/v1");
  EXPECT_EQ(*quote_yaml_value("hpfg-wbkej"), "hpfg-wbkej");
  // A space before `#` starts a comment in a plain scalar, so this value has to be quoted.
  EXPECT_EQ(*quote_yaml_value("a # b"), "\"a # b\"");
  EXPECT_EQ(*quote_yaml_double("vorn"), "\"vorn\"");
  EXPECT_EQ(*quote_yaml_double("a\"b\\c"), "\"a\\\"b\\\\c\"");
}

TEST(QuoteYaml, BlockOfQuotedValuesKeepsItsShape) {
  // Values that would end the quotes, add a key or start a comment stay
  // inside their own line of the block.
  const std::string nasty = "x\", injected: \"y # z";
  const std::string block = std::string(kManagedBlockStart) + "\nmodel:\n  provider: " + *quote_yaml_double("custom") +
                            "\n  api_key: " + *quote_yaml_double(nasty) + "\n  other: " + *quote_yaml_value(nasty) +
                            "\n" + std::string(kManagedBlockEnd);
  const auto doc = parse_yaml_document(upsert_managed_block("a: 1\n", block));
  ASSERT_TRUE(doc) << doc.error().message();
  const YamlValue* model = doc->find("model");
  ASSERT_TRUE(model);
  ASSERT_EQ(model->entries().size(), 3u);
  EXPECT_EQ(*model->find("api_key")->as_string(), nasty);
  EXPECT_EQ(*model->find("other")->as_string(), nasty);
}

TEST(QuoteYaml, RefusesControlCharactersWithoutQuotingTheValue) {
  // The last three are not valid UTF-8: 0xff occurs in no sequence, 0xc3 lacks its second byte,
  // and 0x9b is a continuation byte with nothing before it. The `s` suffix keeps the bytes after
  // the embedded null.
  const std::vector<std::string> refused = {"SECRET\n",      "SECRET\rx",     "SECRET\0x"s,      "SECRET\t",
                                            "SECRET\x7f",    "SECRET\x1b[m",  "SECRET\u0085",    "SECRET\u2028",
                                            "SECRET\u2029",  "SECRET\xff",    "SECRET\xc3",      "SECRET\x9b"};
  for (const auto& value : refused) {
    for (const auto& result : {quote_yaml_value(value), quote_yaml_double(value)}) {
      ASSERT_FALSE(result) << value;
      EXPECT_EQ(result.error().kind(), core::CoreError::Kind::Other);
      // Each value in the list begins with SECRET, so this one search shows that the error does
      // not repeat the refused value.
      EXPECT_EQ(result.error().message().find("SECRET"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vorn::connectors::formats
