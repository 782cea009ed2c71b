/*
 * Turns version text into comparable numbers and identifiers, and ranks two such versions. Parsing
 * cuts the text from the right: build metadata is checked and dropped, the pre-release is set
 * aside, and what remains must split into three numbers. Ordering relies on that parsing, because
 * numeric identifiers are compared as text, which works only without leading zeros.
 */
#include "desktop/update/semantic_version.hpp"

#include <charconv>

namespace vorn::desktop::update {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool identifier_chars(std::string_view s) {
  constexpr std::string_view allowed = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-";
  return !s.empty() && s.find_first_not_of(allowed) == std::string_view::npos;
}

std::optional<std::uint64_t> number(std::string_view s) {
  // Refuses "01" but accepts "0"; from_chars then fails on overflow, so 18446744073709551616 gives
  // none instead of a wrapped value.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and an empty input gives one empty part;
// the callers' checks then refuse them. The views point into `s`.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a);
  const bool b_num = all_digits(b);
  if (a_num && b_num) {
    // Plain text order would put "10" below "9"; comparing lengths first, 1 < 2, ranks "9" lower.
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a <=> b;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release ranks above its own pre-releases.
  if (pre_release.empty() != other.pre_release.empty()) {
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < pre_release.size() && i < other.pre_release.size(); ++i) {
    if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  }
  // With all shared identifiers equal, the longer list ranks higher; two releases both have none
  // and come out equal.
  return pre_release.size() <=> other.pre_release.size();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  // Metadata goes first, since it may hold dashes: in "1.0.0+a-b" the dash starts no pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view part : split_dots(text.substr(plus + 1))) {
      if (!identifier_chars(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    // Without this, "1.0.0-" would pass as the release 1.0.0, because an empty `pre` later means
    // none was given.
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto core_parts = split_dots(text);
  if (core_parts.size() != 3) return std::nullopt;
  SemanticVersion version;
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = number(core_parts[i]);
    if (!value) return std::nullopt;
    *fields[i] = *value;
  }
  if (!pre.empty()) {
    for (std::string_view part : split_dots(pre)) {
      if (!identifier_chars(part) || (all_digits(part) && !number(part))) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
  }
  return version;
}

}  // namespace vorn::desktop::update
