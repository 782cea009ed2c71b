/*
 * Pins the YAML reader, the value tree it builds and the writer that turns the tree back into
 * text. Most tests parse a text, look at or change the tree, and compare the written result
 * exactly, so order, tags, scalar types and layout are checked together. Others cover refused
 * input, with error kinds and positions, and how tags and plain scalars resolve to types.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connectors/formats/yaml_document.hpp"

namespace vorn::connectors::formats {
namespace {

// EXPECT is used because ASSERT cannot return from a function with a result. After a failure the
// caller carries on with a null value.
YamlValue parse(std::string_view text) {
  auto value = parse_yaml_document(text);
  EXPECT_TRUE(value) << (value ? "" : value.error().message());
  return value ? *value : YamlValue();
}

std::string write(const YamlValue& value) {
  auto text = write_yaml_document(value);
  EXPECT_TRUE(text) << (text ? "" : text.error().message());
  return text ? *text : std::string();
}

TEST(YamlDocument, RewriteKeepsTypesOrderAndTags) {
  // The rewrite normalises layout but not meaning: comments go, flow collections become block
  // ones, and both null spellings become "null". Strings that would otherwise read as another
  // type, such as "true" or 123, come out double-quoted, while numbers keep their spelling.
  const std::string input =
      "# settings\n"
      "name: plain text   # trailing comment\n"
      "quoted_true: \"true\"\n"
      "single_123: '123'\n"
      "tagged_str: !!str 123\n"
      "real_bool: True\n"
      "real_int: 0x1F\n"
      "real_float: 1e3\n"
      "yes_word: yes\n"
      "version: 1.2.3\n"
      "empty_quoted: ''\n"
      "nothing:\n"
      "tilde: ~\n"
      "list:\n"
      "- a\n"
      "- {x: 1, y: [2, 3], z: []}\n"
      "apis: !custom\n"
      "  openai:\n"
      "    base-url: https://example.invalid/v1\n"
      "blob: !!binary aGk=\n";
  const YamlValue root = parse(input);
  EXPECT_EQ(*root.find("quoted_true")->as_string(), "true");
  EXPECT_EQ(*root.find("single_123")->as_string(), "123");
  EXPECT_EQ(*root.find("tagged_str")->as_string(), "123");
  EXPECT_EQ(root.find("real_bool")->as_bool(), true);
  // Hexadecimal 0x1F is 1 * 16 + 15 = 31, yet the number is written back as 0x1F below.
  EXPECT_EQ(root.find("real_int")->as_int(), 31);
  EXPECT_EQ(root.find("real_float")->kind(), YamlValue::Kind::Float);
  // A plain yes is a string here, not a boolean, so it needs no quotes when written.
  EXPECT_EQ(*root.find("yes_word")->as_string(), "yes");
  EXPECT_TRUE(root.find("nothing")->is_null());
  EXPECT_EQ(root.find("apis")->tag(), "!custom");
  // The tag wraps the mapping, so lookups go through untagged() first.
  EXPECT_TRUE(root.find("apis")->untagged().find("openai"));

  EXPECT_EQ(write(root),
            "name: plain text\n"
            "quoted_true: \"true\"\n"
            "single_123: \"123\"\n"
            "tagged_str: \"123\"\n"
            "real_bool: true\n"
            "real_int: 0x1F\n"
            "real_float: 1e3\n"
            "yes_word: yes\n"
            "version: 1.2.3\n"
            "empty_quoted: \"\"\n"
            "nothing: null\n"
            "tilde: null\n"
            "list:\n"
            "  - a\n"
            "  - x: 1\n"
            "    y:\n"
            "      - 2\n"
            "      - 3\n"
            "    z: []\n"
            "apis: !custom\n"
            "  openai:\n"
            "    base-url: https://example.invalid/v1\n"
            "blob: !!binary aGk=\n");
}

TEST(YamlDocument, NoDocumentReadsAsNull) {
  // Explicit markers with nothing between them count as an empty document, just like blank or
  // comment-only text.
  for (const char* text : {"", "   \n\t\n", "# only\n# comments\n", "~\n", "---\n", "--- # c\n...\n"})
    EXPECT_TRUE(parse(text).is_null()) << text;
}

TEST(YamlDocument, SecondDocumentIsRefusedWithItsPosition) {
  // The middle text is refused even though nothing follows its second marker.
  for (const char* text : {"a: 1\n---\nb: 2\n", "a: 1\n---\n", "- x\n...\n--- y\n"}) {
    const auto result = parse_yaml_document(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().kind, "more than one document");
    EXPECT_GE(result.error().line, 2u);
  }
  // An opening "---" and a closing "..." frame a single document and do not start another.
  EXPECT_TRUE(parse_yaml_document("---\na: 1\n...\n"));
}

TEST(YamlDocument, ErrorsNameKindAndPositionButNoContent) {
  // Line and column count from 1; a line of 0 marks a case whose position is not checked.
  struct Case {
    std::string text;
    std::string kind;
    std::size_t line;
    std::size_t column;
  };
  // The first sequence has 9 items, and each of b to h refers nine times to the one before. Full
  // expansion of h would give 9^8 = 43,046,721 scalars from a few hundred bytes, so the reader
  // must stop by counting nodes.
  std::string bomb = "a: &a [SECRET, SECRET, SECRET, SECRET, SECRET, SECRET, SECRET, SECRET, SECRET]\n";
  for (char c = 'b'; c <= 'h'; ++c)
    bomb += fmt::format("{}: &{} [*{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}, *{p}]\n", c, c, fmt::arg("p", char(c - 1)));
  const std::vector<Case> cases = {
      {"a: 1\nb: 2\na: SECRET\n", "duplicate mapping key", 3, 1},
      {"a: \"SECRET \\q\"\n", "unknown escape character", 1, 14},
      {"a: b\nc: SECRET\xff\n", "invalid UTF-8", 2, 10},
      {"a: SECRET\x01\n", "control character", 1, 10},
      {"a: SECRET\x7f\n", "control character", 1, 10},
      {"? [SECRET]\n: b\n", "collection as mapping key", 1, 3},
      {"a: [SECRET\n", "end of sequence flow not found", 2, 1},
      {std::string(300, '[') + std::string(300, ']'), "nesting too deep", 1, 257},
      {bomb, "too many nodes after alias expansion", 0, 0},
  };
  for (const auto& c : cases) {
    const auto result = parse_yaml_document(c.text);
    ASSERT_FALSE(result) << c.kind;
    EXPECT_EQ(result.error().kind, c.kind);
    if (c.line != 0) {
      EXPECT_EQ(result.error().line, c.line) << c.kind;
      EXPECT_EQ(result.error().column, c.column) << c.kind;
      EXPECT_EQ(result.error().message(), fmt::format("{} at line {} column {}", c.kind, c.line, c.column));
    }
    // The inputs carry SECRET as a marker: a message may tell the kind and the place, but must not
    // quote the document, which could hold credentials.
    EXPECT_EQ(result.error().message().find("SECRET"), std::string::npos) << c.kind;
  }
}

TEST(YamlDocument, EscapesDecodeToUtf8) {
  // The doubled backslashes leave the escapes to the YAML reader. \x85 names the code point
  // U+0085, not a raw byte, so it gives the same two UTF-8 bytes as \N; \L is U+2028.
  const YamlValue list = parse("- \"a\\Nb\\x85c\\Ld\\u00e9\"\n");
  EXPECT_EQ(*list.items()[0].as_string(), "a\u0085b\u0085c\u2028d\u00e9");
}

TEST(YamlDocument, AliasesAreExpanded) {
  // Anchors vanish and each alias is written out in full. An alias works as a key as well, but
  // needs the space before the colon, which could otherwise belong to its name.
  EXPECT_EQ(write(parse("base: &b {x: 1}\nuse: *b\nk: &k key\n*k : v\n")),
            "base:\n  x: 1\nuse:\n  x: 1\nk: key\nkey: v\n");
}

TEST(YamlDocument, ModelListForTheLlmTool) {
  YamlValue list = parse("# models\n- model_id: other\n  aliases: [o]\n- !entry {model_id: !id vorn-auto}\n");
  auto& items = list.items();
  // Both the entry and its id carry tags, so each level has to be unwrapped.
  EXPECT_EQ(*items[1].untagged().find("model_id")->untagged().as_string(), "vorn-auto");
  // Dropping matching items before adding one keeps the list free of duplicates however often this
  // is done. The null checks come before the comparison because an item may lack the key or hold a
  // non-string id. The tagged item goes as a whole, so its tags are absent from the output.
  std::erase_if(items, [](const YamlValue& item) {
    const YamlValue* id = item.untagged().find("model_id");
    return id && id->untagged().as_string() && *id->untagged().as_string() == "vorn-auto";
  });
  items.push_back(YamlValue::mapping({
      {"model_id", YamlValue::string("vorn-auto")},
      {"model_name", YamlValue::string("vorn-auto")},
      {"api_base", YamlValue::string("http://127.0.0.1:7878/v1")},
      {"api_key_name", YamlValue::string("vorn")},
      {"can_stream", YamlValue::boolean(true)},
  }));
  EXPECT_EQ(write(list),
            "- model_id: other\n"
            "  aliases:\n"
            "    - o\n"
            "- model_id: vorn-auto\n"
            "  model_name: vorn-auto\n"
            "  api_base: http://127.0.0.1:7878/v1\n"
            "  api_key_name: vorn\n"
            "  can_stream: true\n");
}

// The initializer order of the keys is the order in which they are written.
YamlValue mods_entry() {
  return YamlValue::mapping({
      {"base-url", YamlValue::string("http://127.0.0.1:7878/v1")},
      {"api-key", YamlValue::string("hpfg-wbkej")},
      {"models", YamlValue::mapping({{"vorn-auto", YamlValue::mapping({
                                                       {"aliases", YamlValue::sequence({YamlValue::string("vorn")})},
                                                       {"max-input-chars", YamlValue::integer(800000)},
                                                   })}})},
  });
}

TEST(YamlDocument, ApiEntryForTheModsTool) {
  YamlValue root = parse("");
  // An empty document reads as null, and set() turns it into a mapping. It returns the stored
  // value, so the second call fills the new "apis" mapping and not the root.
  root.set("apis", YamlValue::mapping()).set("vorn", mods_entry());
  EXPECT_EQ(write(root),
            "apis:\n"
            "  vorn:\n"
            "    base-url: http://127.0.0.1:7878/v1\n"
            "    api-key: hpfg-wbkej\n"
            "    models:\n"
            "      vorn-auto:\n"
            "        aliases:\n"
            "          - vorn\n"
            "        max-input-chars: 800000\n");
}

TEST(YamlDocument, SettingUnderATaggedMappingKeepsTagAndOrder) {
  YamlValue root = parse("z: 1\napis: !env\n  other: {base-url: x}\n  vorn: {old: 1}\nm: 3\n");
  // Setting an existing key swaps the whole value but keeps its place: "old" is gone and "vorn"
  // stays after "other". The next line's new key is appended.
  root.find("apis")->untagged().set("vorn", YamlValue::mapping({{"k", YamlValue::string("v")}}));
  root.find("apis")->untagged().set("added", YamlValue::integer(1));
  EXPECT_EQ(write(root),
            "z: 1\n"
            "apis: !env\n"
            "  other:\n"
            "    base-url: x\n"
            "  vorn:\n"
            "    k: v\n"
            "  added: 1\n"
            "m: 3\n");
}

TEST(YamlDocument, NestedAndTaggedCollectionsInSequences) {
  // This text is already in the writer's own form, so it must come back unchanged. A nested
  // sequence starts on its parent's dash line, a tagged collection moves to the next line, and an
  // empty one stays beside its tag or key.
  const std::string text =
      "- - a\n"
      "  - b\n"
      "- !set\n"
      "  - c\n"
      "- !tagged {}\n"
      "- k: !t\n"
      "    x: 1\n"
      "  j: []\n";
  EXPECT_EQ(write(parse(text)), text);
}

TEST(YamlDocument, RootScalarsAndEmptyRoots) {
  EXPECT_EQ(write(YamlValue()), "null\n");
  EXPECT_EQ(write(YamlValue::mapping()), "{}\n");
  EXPECT_EQ(write(YamlValue::sequence()), "[]\n");
  EXPECT_EQ(write(YamlValue::string("true")), "\"true\"\n");
  // At the root the tag takes a line of its own and the mapping below is not indented.
  EXPECT_EQ(write(parse("!root\na: 1\n")), "!root\na: 1\n");
}

TEST(YamlDocument, WriterRefusesWhatCannotBeWritten) {
  // The byte 0xFF cannot occur in UTF-8.
  EXPECT_EQ(write_yaml_document(YamlValue::string("a\xff")).error().kind, "string is not valid UTF-8");
  // YAML limits a key written on one line to 1024 characters; this one has 1025.
  YamlValue long_key = YamlValue::mapping({{std::string(1025, 'k'), YamlValue()}});
  EXPECT_FALSE(write_yaml_document(long_key));
  EXPECT_FALSE(write_yaml_document(YamlValue::tagged("bad tag", YamlValue::string("x"))));
}

TEST(YamlValue, TagsTheCoreSchemaResolves) {
  // A standard tag that resolves is applied and disappears: str turns 12 into "12", and int turns
  // "12" into 12. The float tag on "1" is kept as a tag instead. The lone "!" forces a string.
  EXPECT_EQ(YamlValue::tagged("tag:yaml.org,2002:str", YamlValue::integer(12)), YamlValue::string("12"));
  EXPECT_EQ(YamlValue::tagged("tag:yaml.org,2002:int", YamlValue::string("12")).as_int(), 12);
  EXPECT_TRUE(YamlValue::tagged("tag:yaml.org,2002:null", YamlValue::string("")).is_null());
  EXPECT_TRUE(YamlValue::tagged("tag:yaml.org,2002:float", YamlValue::string("1")).is_tagged());
  EXPECT_TRUE(YamlValue::tagged("tag:yaml.org,2002:map", YamlValue::mapping()).is_mapping());
  EXPECT_EQ(YamlValue::tagged("!", YamlValue::boolean(true)), YamlValue::string("true"));
  // Tagging a tagged value replaces the old tag instead of nesting, and the integer under a custom
  // tag reads as the string "1".
  const YamlValue retagged = YamlValue::tagged("!b", YamlValue::tagged("!a", YamlValue::integer(1)));
  EXPECT_EQ(retagged.tag(), "!b");
  EXPECT_EQ(*retagged.untagged().as_string(), "1");
}

TEST(YamlValue, SetFindAndScalars) {
  // The key 1 is an integer, so looking up the string "1" finds nothing.
  YamlValue m = parse("1: int key\nb: 2\n");
  EXPECT_EQ(m.find("1"), nullptr);
  m.set("b", YamlValue::string("x"));
  m.set("c", YamlValue::boolean(false));
  // Replacing b keeps it at index 1 and c is appended, giving three entries. The ASSERT protects
  // the indexing below.
  ASSERT_EQ(m.entries().size(), 3u);
  EXPECT_EQ(m.entries()[1].key, YamlValue::string("b"));
  EXPECT_EQ(*m.entries()[1].value.as_string(), "x");

  YamlValue scalar = YamlValue::string("s");
  // Setting a key on a scalar discards the scalar and makes a mapping.
  scalar.set("k", YamlValue());
  EXPECT_TRUE(scalar.is_mapping());

  // Octal 0o17 is 1 * 8 + 7 = 15.
  EXPECT_EQ(YamlValue::plain_scalar("0o17").as_int(), 15);
  EXPECT_EQ(YamlValue::plain_scalar("+5").as_int(), 5);
  EXPECT_EQ(YamlValue::plain_scalar("-5").as_int(), -5);
  // Twenty nines exceed the 64-bit range, so there is no integer to return although the kind is
  // still Int. Callers must test the optional and not rely on the kind.
  EXPECT_EQ(YamlValue::plain_scalar("99999999999999999999").as_int(), std::nullopt);
  EXPECT_EQ(YamlValue::plain_scalar("99999999999999999999").kind(), YamlValue::Kind::Int);
  EXPECT_EQ(YamlValue::plain_scalar(".inf").kind(), YamlValue::Kind::Float);
  EXPECT_EQ(YamlValue::plain_scalar("FALSE").as_bool(), false);
  EXPECT_EQ(YamlValue::plain_scalar("Null").kind(), YamlValue::Kind::Null);
}

}  // namespace
}  // namespace vorn::connectors::formats
