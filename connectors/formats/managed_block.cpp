/*
 * Finds, extracts and replaces the marked block inside a text, and checks values meant for a
 * single line. find_managed_block works on line indexes from split_lines; upsert_managed_block
 * uses the same indexes to rebuild the text around the new block, while extract_managed_block
 * walks the raw text in step with them to keep carriage returns. The views that split_lines
 * returns point into the text passed in, which must outlive them.
 */
#include "connectors/formats/managed_block.hpp"

#include "core/utf8.hpp"

namespace vorn::connectors::formats {
namespace {

// Length of the Unicode white-space character that ends `s`, or 0.
std::size_t trailing_white_space_length(std::string_view s) {
  if (s.empty()) return 0;
  const char last = s.back();
  // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
  if (last == ' ' || (last >= '\t' && last <= '\r')) return 1;
  // Each entry is several bytes long in UTF-8, so the whole sequence is compared and its length
  // returned; trimming single bytes could cut a character in half.
  static constexpr std::string_view kWide[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
  };
  for (auto w : kWide)
    if (s.ends_with(w)) return w.size();
  return 0;
}

std::string_view trim_end(std::string_view s) {
  while (std::size_t n = trailing_white_space_length(s)) s.remove_suffix(n);
  return s;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::optional<ManagedBlockRange> find_managed_block(std::string_view text) {
  const auto lines = split_lines(text);
  std::optional<std::size_t> start;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trim_end(lines[i]);
    if (line == kManagedBlockStart) start = i;
    if (line == kManagedBlockEnd) {
      if (!start) return std::nullopt;
      return ManagedBlockRange{*start, i + 1};
    }
  }
  return std::nullopt;
}

std::optional<std::string> extract_managed_block(std::string_view text) {
  const auto range = find_managed_block(text);
  if (!range) return std::nullopt;
  std::string out;
  std::size_t index = 0;
  std::size_t pos = 0;
  while (index < range->end) {
    const std::size_t lf = text.find('\n', pos);
    const std::string_view raw = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (index >= range->start) {
      if (index > range->start) out += '\n';
      out.append(raw);
    }
    ++index;
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return out;
}

std::string upsert_managed_block(std::string_view text, std::string_view block) {
  std::string out;
  if (const auto range = find_managed_block(text)) {
    const auto lines = split_lines(text);
    for (std::size_t i = 0; i < range->start; ++i) (out += lines[i]) += '\n';
    out += block;
    if (out.empty() || out.back() != '\n') out += '\n';
    for (std::size_t i = range->end; i < lines.size(); ++i) (out += lines[i]) += '\n';
    return out;
  }
  out = text;
  if (!out.empty()) {
    if (out.back() != '\n') out += '\n';
    out += '\n';
  }
  out += block;
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

core::Status check_single_line_value(std::string_view value) {
  if (!core::is_valid_utf8(value)) return core::fail(core::CoreError::other("value is not valid UTF-8"));
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto b = static_cast<unsigned char>(value[i]);
    // Zero stands in past the end of the value and matches none of the ranges below.
    const auto next = i + 1 < value.size() ? static_cast<unsigned char>(value[i + 1]) : 0;
    const auto third = i + 2 < value.size() ? static_cast<unsigned char>(value[i + 2]) : 0;
    const bool c0_or_del = b < 0x20 || b == 0x7F;
    // U+0080 to U+009F are encoded as 0xC2 and a second byte from 0x80 to 0x9F; U+00A0, the
    // no-break space, has 0xA0 there and passes.
    const bool c1 = b == 0xC2 && next >= 0x80 && next <= 0x9F;
    const bool separator = b == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9);
    if (c0_or_del || c1 || separator)
      return core::fail(core::CoreError::other("value holds a control character or line break"));
  }
  return {};
}

}  // namespace vorn::connectors::formats
