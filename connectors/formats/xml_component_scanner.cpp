/*
 * Locates components and option values in XML text by plain string search and reports them as
 * offsets. Tags are found by their opening text, then picked by their name attribute; both lookups
 * share this search and the attribute scanner. A value's offsets start out relative to the tag's
 * attribute text and are shifted to the text the caller passed in.
 */
#include "connectors/formats/xml_component_scanner.hpp"

namespace vorn::connectors::formats {
namespace {

constexpr std::string_view kComponentOpen = "<component";
constexpr std::string_view kComponentClose = "</component>";
constexpr std::string_view kOptionOpen = "<option";

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::size_t skip_spaces(std::string_view text, std::size_t at) {
  while (at < text.size() && is_ascii_space(text[at])) ++at;
  return at;
}

// One tag found by name: its "<" and the text between its name and ">".
struct Tag {
  std::size_t lt = 0;
  std::size_t gt = 0;
  std::string_view attributes;
};

std::optional<Tag> next_tag(std::string_view text, std::string_view open, std::size_t from) {
  const std::size_t lt = text.find(open, from);
  if (lt == std::string_view::npos) return std::nullopt;
  const std::size_t gt = text.find('>', lt + open.size());
  if (gt == std::string_view::npos) return std::nullopt;
  return Tag{lt, gt, text.substr(lt + open.size(), gt - lt - open.size())};
}

// The first tag named `open` whose name attribute is `name`.
std::optional<Tag> find_named_tag(std::string_view text, std::string_view open, std::string_view name) {
  std::size_t from = 0;
  while (auto tag = next_tag(text, open, from)) {
    if (name_attribute_equals(tag->attributes, name)) return tag;
    // Resumes after this tag's ">", so text inside its attributes cannot start another match.
    from = tag->gt + 1;
  }
  return std::nullopt;
}

// Tells `<component name="C" />` from a start tag: the attribute text stops before ">", so a
// closing slash is its last character that is not white space.
bool ends_with_slash(std::string_view attributes) {
  while (!attributes.empty() && is_ascii_space(attributes.back())) attributes.remove_suffix(1);
  return attributes.ends_with('/');
}

}  // namespace

std::optional<TextRange> find_quoted_attribute(std::string_view attributes, std::string_view attribute) {
  for (std::size_t at = attributes.find(attribute); at != std::string_view::npos;
       at = attributes.find(attribute, at + 1)) {
    // Looking for "name", this passes over "classname"; the "=" test below does the same for
    // "name2".
    if (at > 0 && !is_ascii_space(attributes[at - 1])) continue;
    std::size_t p = skip_spaces(attributes, at + attribute.size());
    if (p >= attributes.size() || attributes[p] != '=') continue;
    p = skip_spaces(attributes, p + 1);
    if (p >= attributes.size() || (attributes[p] != '"' && attributes[p] != '\'')) continue;
    const std::size_t begin = p + 1;
    // Searching for the same character that opened the value lets the other quote stand inside, as
    // in "it's".
    const std::size_t close = attributes.find(attributes[p], begin);
    return TextRange{begin, close == std::string_view::npos ? attributes.size() : close};
  }
  return std::nullopt;
}

bool name_attribute_equals(std::string_view attributes, std::string_view expected) {
  const auto value = find_quoted_attribute(attributes, "name");
  return value && attributes.substr(value->begin, value->end - value->begin) == expected;
}

std::optional<ComponentMatch> find_component(std::string_view text, std::string_view name) {
  const auto tag = find_named_tag(text, kComponentOpen, name);
  if (!tag) return std::nullopt;
  ComponentMatch match{TextRange{tag->lt, tag->gt + 1}, std::nullopt};
  if (ends_with_slash(tag->attributes)) return match;
  // Takes the first end tag; nested components are not tracked.
  const std::size_t close = text.find(kComponentClose, tag->gt + 1);
  if (close == std::string_view::npos) return std::nullopt;
  match.inner = TextRange{tag->gt + 1, close};
  return match;
}

std::optional<TextRange> find_option_value(std::string_view inner, std::string_view name) {
  const auto tag = find_named_tag(inner, kOptionOpen, name);
  if (!tag) return std::nullopt;
  const auto value = find_quoted_attribute(tag->attributes, "value");
  if (!value) return std::nullopt;
  // In `<option name="O" value="V" />` at position 0, the attribute text starts at 7 and holds the
  // value at [17, 18), which gives [24, 25).
  const std::size_t offset = tag->lt + kOptionOpen.size();
  return TextRange{offset + value->begin, offset + value->end};
}

}  // namespace vorn::connectors::formats
