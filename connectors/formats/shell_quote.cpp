/*
 * Wraps a value as one single-quoted shell word, escaping only the characters that would end or
 * alter such a word in the target shell.
 */
#include "connectors/formats/shell_quote.hpp"

#include "connectors/formats/managed_block.hpp"

namespace vorn::connectors::formats {

core::Result<std::string> quote_posix(std::string_view value) {
  if (auto ok = check_single_line_value(value); !ok) return core::fail(ok.error());
  std::string out = "'";
  for (char c : value) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

core::Result<std::string> quote_fish(std::string_view value) {
  if (auto ok = check_single_line_value(value); !ok) return core::fail(ok.error());
  std::string out = "'";
  for (char c : value) {
    // Unlike the POSIX shells, fish treats a backslash as an escape inside single quotes, so it
    // needs one too.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace vorn::connectors::formats
