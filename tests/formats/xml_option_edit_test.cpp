/*
 * Pins how one option value is written into a component of an XML text while the surrounding bytes
 * stay as they were. Each table row is compared byte for byte, read back through pugixml, and
 * edited again to show that a repeated edit is a no-op. A last test covers escaping.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "connectors/formats/xml_option_edit.hpp"

namespace vorn::connectors::formats {
namespace {

constexpr ComponentOption kEndpointOption{"OpenAIClientService", "endpoint", "http://127.0.0.1:7878/v1"};

// The endpoint read back by a real XML parser; fails the test when the text
// is not a well-formed document.
std::string parsed_endpoint(const std::string& text) {
  pugi::xml_document doc;
  const auto parsed = doc.load_string(text.c_str());
  EXPECT_TRUE(parsed) << parsed.description() << " in:\n" << text;
  // The parser decodes entities, so this is the logical value rather than its spelling. If no such
  // option exists, pugixml hands back an empty node and the result is "". The return type copies
  // the characters before doc, which owns them, is destroyed.
  return doc.select_node("//component[@name='OpenAIClientService']/option[@name='endpoint']")
      .node()
      .attribute("value")
      .value();
}

TEST(XmlOptionEdit, InsertsOrReplacesOnlyWhatItMust) {
  // The first row mixes CRLF, tabs, a double space and single quotes to show that a replacement
  // touches just the characters between the value's quotes. In the indentation row the new line
  // goes in directly before the end tag, after the two spaces already there: 2 + 4 gives the six
  // spaces expected, and the end tag lands at column one. Opening an empty component instead uses
  // fixed indents of four and two, wherever the element stands.
  const struct {
    const char* what;
    std::string_view before;
    std::string_view after;
  } cases[] = {
      {"value replaced, nothing else",
       "<application>\r\n\t<component  name='OpenAIClientService' x=\"1\">\r\n"
       "\t\t<option value='http://127.0.0.1:9999/v1' name='endpoint'/>\r\n\t</component>\r\n</application>",
       "<application>\r\n\t<component  name='OpenAIClientService' x=\"1\">\r\n"
       "\t\t<option value='http://127.0.0.1:7878/v1' name='endpoint'/>\r\n\t</component>\r\n</application>"},
      {"option line takes the indentation of the first indented line",
       "<application>\n  <component name=\"OpenAIClientService\">\n    <option name=\"a\" value=\"1\" />\n"
       "  </component>\n</application>\n",
       "<application>\n  <component name=\"OpenAIClientService\">\n    <option name=\"a\" value=\"1\" />\n"
       "      <option name=\"endpoint\" value=\"http://127.0.0.1:7878/v1\" />\n</component>\n</application>\n"},
      {"four spaces when no line is indented",
       "<application><component name=\"OpenAIClientService\"></component></application>",
       "<application><component name=\"OpenAIClientService\">"
       "    <option name=\"endpoint\" value=\"http://127.0.0.1:7878/v1\" />\n</component></application>"},
      {"component block before the last application end tag", "<application>\n</application>\n",
       "<application>\n  <component name=\"OpenAIClientService\">\n"
       "    <option name=\"endpoint\" value=\"http://127.0.0.1:7878/v1\" />\n  </component>\n</application>\n"},
      {"empty text becomes a new document", "",
       "<application>\n  <component name=\"OpenAIClientService\">\n"
       "    <option name=\"endpoint\" value=\"http://127.0.0.1:7878/v1\" />\n  </component>\n</application>\n"},
      {"self-closed application becomes a new document", "<application/>",
       "<application>\n  <component name=\"OpenAIClientService\">\n"
       "    <option name=\"endpoint\" value=\"http://127.0.0.1:7878/v1\" />\n  </component>\n</application>\n"},
      {"empty component is opened in place",
       "<application>\n  <component name=\"OpenAIClientService\" />\n  <component name=\"B\"/>\n</application>\n",
       "<application>\n  <component name=\"OpenAIClientService\">\n"
       "    <option name=\"endpoint\" value=\"http://127.0.0.1:7878/v1\" />\n  </component>\n"
       "  <component name=\"B\"/>\n</application>\n"},
      {"empty component keeps its other attributes",
       "<application><component name=\"OpenAIClientService\" a=\"1\"/></application>",
       "<application><component name=\"OpenAIClientService\" a=\"1\">\n    "
       "<option name=\"endpoint\" value=\"http://127.0.0.1:7878/v1\" />\n  </component></application>"},
  };
  for (const auto& c : cases) {
    const std::string after = set_component_option(c.before, kEndpointOption);
    // The exact comparison guards the layout; the parser check below guards against an expected
    // text that is itself not well-formed.
    EXPECT_EQ(after, c.after) << c.what;
    EXPECT_EQ(parsed_endpoint(after), kEndpointOption.value) << c.what;
    // Feeding the result back must find the option just written and leave it alone, so running the
    // edit repeatedly neither adds duplicates nor shifts whitespace.
    EXPECT_EQ(set_component_option(after, kEndpointOption), after) << c.what << ": a second edit changes nothing";
  }
}

TEST(XmlOptionEdit, ValueIsEscapedForTheAttribute) {
  // The value holds the five characters XML predefines entities for. The ampersand must be escaped
  // once and not again inside the other entities: "<" becomes "&lt;", not "&amp;lt;".
  const std::string after = set_component_option("", {"OpenAIClientService", "endpoint", "a\"<&'>"});
  EXPECT_NE(after.find("value=\"a&quot;&lt;&amp;&apos;&gt;\""), std::string::npos) << after;
  // Reading it back gives the original characters, so escaping loses nothing.
  EXPECT_EQ(parsed_endpoint(after), "a\"<&'>");
}

}  // namespace
}  // namespace vorn::connectors::formats
