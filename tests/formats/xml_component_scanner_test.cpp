/*
 * Pins the tolerant text search that finds a component, its inner text and an option value in XML
 * without building a tree. Results come back as offset ranges into the searched text, which the
 * tests cut out and compare. The tables concentrate on malformed quoting and on which of several
 * candidates decides.
 */
#include <gtest/gtest.h>

#include "connectors/formats/xml_component_scanner.hpp"

namespace vorn::connectors::formats {
namespace {

// Ranges are half-open, so the length is end minus begin. The view points into the given text, and
// offsets make sense only against the same text that was searched.
std::string_view slice(std::string_view text, TextRange range) {
  return text.substr(range.begin, range.end - range.begin);
}

TEST(XmlNameAttribute, FirstWellFormedNameDecides) {
  // Two rules meet here: a candidate that is not a well-formed name attribute is passed over and
  // the search goes on, but the first well-formed one settles the answer, even when a later one
  // would match.
  const struct {
    std::string_view attributes;
    bool equals;
  } cases[] = {
      {R"( name="OpenAIClientService")", true},
      {"\tname = 'OpenAIClientService' ", true},
      {R"(name="OpenAIClientService")", true},  // at the very start
      {R"( title="a" name="OpenAIClientService")", true},
      {R"( xname="Other" name="OpenAIClientService")", true},             // "name" inside another word
      {R"( name=OpenAIClientService name="OpenAIClientService")", true},  // unquoted: not well-formed
      {R"( name "x" name="OpenAIClientService")", true},
      {R"( name="OpenAIClientService)", true},                 // unterminated: runs to the end
      {R"( name="Other" name="OpenAIClientService")", false},  // later ones are not looked at
      {R"( name="openaiclientservice")", false},               // case counts
      {R"( name='OpenAIClientService")", false},               // the same quote must close it
      {R"( xname="OpenAIClientService")", false},
      {" name", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_attribute_equals(c.attributes, "OpenAIClientService"), c.equals) << c.attributes;
  }
}

TEST(XmlComponent, FindsTheInnerTextOfTheFirstNamedComponent) {
  // The leading "Other" component has an option of its own, so a search that ignored the component
  // name would return the wrong inner text.
  const std::string_view text =
      "<application>\n"
      "  <component name=\"Other\"><option name=\"endpoint\" value=\"no\" /></component>\n"
      "  <component name=\"OpenAIClientService\">\n    <option name=\"a\" />\n  </component>\n"
      "</application>\n";
  const auto found = find_component(text, "OpenAIClientService");
  ASSERT_TRUE(found && found->inner);
  // The inner range starts right after the start tag's ">" and stops before "</component>", so
  // line breaks and indentation belong to it.
  EXPECT_EQ(slice(text, *found->inner), "\n    <option name=\"a\" />\n  ");
  EXPECT_EQ(slice(text, found->start_tag), "<component name=\"OpenAIClientService\">");
}

TEST(XmlComponent, EmptyElementStopsTheSearchAndMissingEndTagFindsNothing) {
  // The second component has the same name and a real body; it must not be used once the
  // self-closed one has matched. That match is reported with a start tag but no inner range, which
  // lets a caller tell "empty" from "not there".
  const std::string_view empty =
      "<component name=\"OpenAIClientService\" />\n<component name=\"OpenAIClientService\"></component>";
  const auto found = find_component(empty, "OpenAIClientService");
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->inner);
  EXPECT_EQ(slice(empty, found->start_tag), "<component name=\"OpenAIClientService\" />");

  // Nothing is found for a component without an end tag, a start tag that never closes, or a
  // different name.
  EXPECT_FALSE(find_component("<component name=\"OpenAIClientService\">", "OpenAIClientService"));
  EXPECT_FALSE(find_component("<component name=\"OpenAIClientService\"", "OpenAIClientService"));
  EXPECT_FALSE(find_component("<component name=\"Other\"></component>", "OpenAIClientService"));
}

TEST(XmlOption, ValueOfTheFirstNamedOption) {
  // An empty value and a missing one differ: value="" yields an empty range, while no usable value
  // yields nullopt. The first option with the right name decides, so one lacking a value is not
  // made up for by a later one.
  const struct {
    std::string_view inner;
    std::optional<std::string_view> value;
  } cases[] = {
      {R"(<option name="endpoint" value="http://x/v1" />)", "http://x/v1"},
      {R"(<option value='a"b' name='endpoint'/>)", R"(a"b)"},
      {R"(<option name="other" value="1"/><option name="endpoint" value = "2"/>)", "2"},
      {R"(<option name="endpoint" value=""/>)", ""},
      {R"(<option name="endpoint" value="open>)", "open"},  // no closing quote: up to ">"
      {R"(<option name="endpoint" xvalue="1" value="2"/>)", "2"},
      {R"(<option name="endpoint"/><option name="endpoint" value="2"/>)", std::nullopt},
      {R"(<option name="endpoint" value=2/>)", std::nullopt},
      {R"(<option name="other" value="1"/>)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = find_option_value(c.inner, "endpoint");
    // This has to be an ASSERT: once both sides agree on having a value, dereferencing c.value
    // below is valid.
    ASSERT_EQ(found.has_value(), c.value.has_value()) << c.inner;
    if (found) {
      EXPECT_EQ(slice(c.inner, *found), *c.value) << c.inner;
    }
  }
}

}  // namespace
}  // namespace vorn::connectors::formats
