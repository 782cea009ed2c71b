/*
 * Writes one option into the XML text by picking a single place to change and rebuilding the
 * string around it. The scanner supplies the offsets; depending on what it finds, the change is a
 * replaced value, an inserted option line, an opened empty component or a whole new block. The
 * input is not modified along the way, so offsets and indentation views taken from it hold until
 * the result is built.
 */
#include "connectors/formats/xml_option_edit.hpp"

#include <fmt/format.h>

#include "connectors/formats/xml_component_scanner.hpp"

namespace vorn::connectors::formats {
namespace {

constexpr std::string_view kApplicationClose = "</application>";
constexpr std::string_view kDefaultOptionIndent = "    ";
constexpr std::string_view kComponentIndent = "  ";

bool is_line_space(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool is_xml_space(char c) { return is_line_space(c) || c == '\n' || c == '\r'; }

// Working character by character keeps the "&" of an inserted entity from being escaped again:
// `a&b<` gives `a&amp;b&lt;`.
std::string escape_attribute(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string option_element(const ComponentOption& wanted) {
  return fmt::format("<option name=\"{}\" value=\"{}\" />", wanted.option, escape_attribute(wanted.value));
}

std::string component_block(const ComponentOption& wanted) {
  return fmt::format("{0}<component name=\"{2}\">\n{0}{0}{1}\n{0}</component>\n", kComponentIndent,
                     option_element(wanted), wanted.component);
}

// The leading white space of the first non-blank line that is indented.
std::string_view option_indent(std::string_view inner) {
  while (!inner.empty()) {
    const std::size_t newline = inner.find('\n');
    std::string_view line = inner.substr(0, newline);
    // Without this, a blank CRLF line such as "  \r" would look like indented content.
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t indent = 0;
    while (indent < line.size() && is_line_space(line[indent])) ++indent;
    // A line of white space alone says nothing about the indentation, so it is passed over like an
    // unindented one.
    if (indent > 0 && indent < line.size()) return line.substr(0, indent);
    if (newline == std::string_view::npos) break;
    inner.remove_prefix(newline + 1);
  }
  return kDefaultOptionIndent;
}

// The white space before position `at` on its line, when nothing else is.
std::string_view indent_before(std::string_view text, std::size_t at) {
  std::size_t start = at;
  while (start > 0 && is_line_space(text[start - 1])) --start;
  // Something other than white space stands before the tag on its line, so there is no indentation
  // to copy.
  if (start > 0 && text[start - 1] != '\n') return kComponentIndent;
  return text.substr(start, at - start);
}

std::string replace_range(std::string_view text, TextRange range, std::string_view by) {
  std::string out;
  out.reserve(text.size() + by.size());
  out.append(text.substr(0, range.begin));
  out.append(by);
  out.append(text.substr(range.end));
  return out;
}

// "<component name="C"/>" → "<component name="C">", the option line, "</component>".
std::string open_empty_component(std::string_view text, TextRange tag, const ComponentOption& wanted) {
  // `tag.end - 1` is the ">", so this finds the closing slash. The white space before it is
  // dropped too: `<component name="C" />` keeps `<component name="C"`.
  std::size_t keep = text.rfind('/', tag.end - 1);
  while (keep > tag.begin && is_xml_space(text[keep - 1])) --keep;
  const std::string_view indent = indent_before(text, tag.begin);
  const std::string opened = fmt::format("{}>\n{}{}{}\n{}</component>", text.substr(tag.begin, keep - tag.begin),
                                         indent, kComponentIndent, option_element(wanted), indent);
  return replace_range(text, tag, opened);
}

}  // namespace

std::string set_component_option(std::string_view text, const ComponentOption& wanted) {
  const auto component = find_component(text, wanted.component);
  // Handled first because `inner` has no value for an empty element.
  if (component && !component->inner) return open_empty_component(text, component->start_tag, wanted);
  if (component) {
    const TextRange inner = *component->inner;
    const std::string_view inner_text = text.substr(inner.begin, inner.end - inner.begin);
    if (const auto value = find_option_value(inner_text, wanted.option)) {
      // The value's offsets count from the start of `inner_text`, so `inner.begin` moves them into
      // `text`.
      return replace_range(text, {inner.begin + value->begin, inner.begin + value->end},
                           escape_attribute(wanted.value));
    }
    const std::string line = fmt::format("{}{}\n", option_indent(inner_text), option_element(wanted));
    // An empty range makes this an insertion right before the end tag.
    return replace_range(text, {inner.end, inner.end}, line);
  }
  if (const std::size_t close = text.rfind(kApplicationClose); close != std::string_view::npos) {
    return replace_range(text, {close, close}, component_block(wanted));
  }
  return fmt::format("<application>\n{}</application>\n", component_block(wanted));
}

}  // namespace vorn::connectors::formats
