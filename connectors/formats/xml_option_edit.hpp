#pragma once

#include <string>
#include <string_view>

// Sets one option of an IDE options file by inserting or replacing text; every
// other byte of the file stays as it was.
namespace vorn::connectors::formats {

struct ComponentOption {
  std::string_view component;  // the component's name attribute
  std::string_view option;     // the option's name attribute
  std::string_view value;
};

// With `<component name="C">` holding `<option name="O" value="…">`: only the
// value text changes. With the component but without the option: the line
// `<option name="O" value="V" />`, indented like the component's first
// indented line (four spaces when there is none), goes right before
// "</component>". With an empty `<component name="C"/>`: it is opened and gets
// that option line and its end tag. Without the component: a component block
// goes before the last "</application>", or, when there is none, the whole
// text becomes a new `<application>` document holding the block. Inserted
// lines end with "\n". The value is escaped for an attribute.
std::string set_component_option(std::string_view text, const ComponentOption& wanted);

}  // namespace vorn::connectors::formats
