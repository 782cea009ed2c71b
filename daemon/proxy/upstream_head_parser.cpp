/*
 * Collects header lines into one head at a time. A status line starts a new head and a blank line
 * closes it: an interim or followed head is dropped and collecting waits for the next status line,
 * while any other is returned as the final one. After that every line is ignored, so a parser
 * yields at most one head.
 */
#include "daemon/proxy/upstream_head_parser.hpp"
#include "core/ascii.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vorn::daemon {
namespace {

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// "HTTP/1.1 200 OK" → 200; 0 when the line has no three-digit code.
unsigned parse_status(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view code = line.substr(space + 1, 3);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
  // All three characters must be digits: "2x0" stops at the x and "20" is too short, so both give
  // 0.
  if (ec != std::errc{} || end != code.data() + code.size() || code.size() != 3) return 0;
  return value;
}

}  // namespace

bool UpstreamHeadParser::is_followed_redirect() const {
  if (!redirects_followed_ || head_.status < 300 || head_.status > 399) return false;
  // `feed` stores names in lower case, so an exact comparison is enough. A 3xx without a location,
  // such as a plain 304, stays final.
  return std::any_of(head_.headers.begin(), head_.headers.end(),
                     [](const HeaderField& f) { return f.name == "location" && !f.value.empty(); });
}

std::optional<UpstreamHead> UpstreamHeadParser::feed(std::string_view raw) {
  if (complete_) return std::nullopt;
  const std::string_view line = trim_line_end(raw);
  if (line.starts_with("HTTP/")) {
    head_ = UpstreamHead{parse_status(line), {}};
    started_ = true;
    return std::nullopt;
  }
  if (!started_) return std::nullopt;
  if (line.empty()) {
    // libcurl reads past interim answers and follows redirects by itself.
    // A switch of protocols is final: what follows is not HTTP.
    const bool interim = head_.status >= 100 && head_.status <= 199 && head_.status != 101;
    if (interim || is_followed_redirect()) {
      started_ = false;
      head_ = {};
      return std::nullopt;
    }
    complete_ = true;
    return std::move(head_);
  }
  // With no header collected yet there is nothing to continue, and the line is treated as an
  // ordinary one.
  if ((line.front() == ' ' || line.front() == '\t') && !head_.headers.empty()) {
    // An obsolete folded continuation of the previous value.
    std::string& value = head_.headers.back().value;
    value += ' ';
    value += core::trim_blanks(line);
    return std::nullopt;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  head_.headers.push_back({core::ascii_lower(core::trim_blanks(line.substr(0, colon))),
                           std::string(core::trim_blanks(line.substr(colon + 1)))});
  return std::nullopt;
}

std::optional<UpstreamHead> UpstreamHeadParser::take_partial() {
  if (complete_ || !started_) return std::nullopt;
  // Marks the head as handed out, so neither `feed` nor a second call returns it again.
  complete_ = true;
  return std::move(head_);
}

}  // namespace vorn::daemon
