#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::connectors::formats {

// Text operations over Zed's settings file (JSON with comments and trailing
// commas). They work on bytes and return byte positions; every byte they look
// for is ASCII, so positions fall on character boundaries. White space is
// tab, line feed, carriage return and space. Strings run from a double quote
// to the next unescaped one; "//" comments run to the line feed, "/*"
// comments through the first "*/" after the opening, or to the end.

// Half-open byte range [begin, end).
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;

  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The text with comments and trailing commas removed, for a strict JSON
// reader. Line feeds inside block comments survive, so line numbers of
// reader errors match the original text.
std::string jsonc_to_json(std::string_view text);

// Position of the first byte at or after `from` that is neither white space
// nor part of a comment; the text's size when there is none.
std::size_t skip_space_and_comments(std::string_view text, std::size_t from);

// Position of the "}" that closes the "{" at `open`.
std::optional<std::size_t> find_matching_brace(std::string_view text, std::size_t open);

// Position of the opening quote of the first key `name` (bytes compared as
// written, followed by a colon) at the top nesting level of [from, to). The
// search stops at the bracket that closes the range's own container.
std::optional<std::size_t> find_member_key(std::string_view text, std::size_t from, std::size_t to,
                                           std::string_view name);

// Position of the "{" that begins the value of member `name` found as above;
// nothing when the member is absent or its value is not an object.
std::optional<std::size_t> find_member_object(std::string_view text, std::size_t from, std::size_t to,
                                              std::string_view name);

// The body of the object language_models.openai: from just after its "{" to
// its closing "}".
std::optional<TextSpan> find_openai_object(std::string_view text);

// The string literal (quotes included) that is the value of member api_url at
// the top level of the body [begin, end).
std::optional<TextSpan> find_api_url_string(std::string_view text, std::size_t begin, std::size_t end);

}  // namespace vorn::connectors::formats
