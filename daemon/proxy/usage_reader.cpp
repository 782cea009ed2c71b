#include "daemon/proxy/usage_reader.hpp"

#include <algorithm>
#include <cstring>

#include "core/utf8.hpp"

namespace vorn::daemon {
namespace {

// A line buffer grown past this is given back rather than kept for the next.
constexpr std::size_t kKeptLineCapacity = 64 * 1024;

// The length of the UTF-8 sequence that `lead` starts, as far as a lead
// byte tells it.
std::size_t sequence_length(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }

// The length of `s` without a multi-byte sequence cut off at its end.
std::size_t without_partial_character(std::string_view s) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(4, s.size()); ++back) {
    const auto b = static_cast<unsigned char>(s[s.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    return sequence_length(b) > back ? s.size() - back : s.size();
  }
  return s.size();
}

}  // namespace

UsageReader::UsageReader() { document_walk_.start(); }

void UsageReader::feed(std::string_view bytes) {
  // Neither reading counts for a body that is not UTF-8.
  if (!utf8_ok_) return;
  feed_utf8(bytes);
  if (!document_.failed()) document_.feed(bytes);
  feed_lines(bytes);
}

Usage UsageReader::finish() {
  if (!partial_character_.empty()) utf8_ok_ = false;
  if (!utf8_ok_) return {};
  if (!document_.failed() && document_.end()) {
    std::optional<UsageFound> found = document_walk_.take();
    if (!found) return {};
    return Usage{std::move(found->model), found->tokens_in.value_or(0), found->tokens_out.value_or(0)};
  }
  if (!skip_line_ && !line_.empty()) read_line(line_);
  return std::move(events_);
}

void UsageReader::feed_utf8(std::string_view bytes) {
  if (!partial_character_.empty()) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(partial_character_[0]));
    const std::size_t taken = std::min(length - partial_character_.size(), bytes.size());
    partial_character_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (partial_character_.size() < length) return;
    utf8_ok_ = core::is_valid_utf8(partial_character_);
    partial_character_.clear();
    if (!utf8_ok_) return;
  }
  const std::size_t whole = without_partial_character(bytes);
  utf8_ok_ = core::is_valid_utf8(bytes.substr(0, whole));
  partial_character_.assign(bytes.substr(whole));
}

void UsageReader::feed_lines(std::string_view bytes) {
  while (!bytes.empty()) {
    const void* newline = std::memchr(bytes.data(), '\n', bytes.size());
    if (!newline) {
      // The line goes on in the next piece: kept while it may be an event.
      if (skip_line_) return;
      if (line_.empty() && kind_of(bytes) == LineKind::Other) {
        skip_line_ = true;
        return;
      }
      if (line_.size() + bytes.size() > kLineLimit) {
        skip_line_ = true;
        line_ = std::string();
        return;
      }
      line_.append(bytes);
      if (kind_of(line_) == LineKind::Other) {
        skip_line_ = true;
        line_.clear();
      }
      return;
    }
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(newline) - bytes.data());
    if (skip_line_) {
      skip_line_ = false;
    } else if (line_.empty()) {
      read_line(bytes.substr(0, end));
    } else if (line_.size() + end <= kLineLimit) {
      line_.append(bytes.substr(0, end));
      read_line(line_);
    }
    line_.clear();
    if (line_.capacity() > kKeptLineCapacity) line_ = std::string();
    bytes.remove_prefix(end + 1);
  }
}

UsageReader::LineKind UsageReader::kind_of(std::string_view line_start) {
  constexpr std::string_view kData = "data:";
  const std::string_view rest = core::trim_unicode_whitespace_start(line_start);
  if (rest.empty()) return LineKind::Unknown;
  if (rest.size() >= kData.size()) return rest.starts_with(kData) ? LineKind::Data : LineKind::Other;
  if (kData.starts_with(rest)) return LineKind::Unknown;
  // White space of up to three bytes may still be cut off at the end.
  if (rest.size() < 3 && static_cast<unsigned char>(rest[0]) >= 0xC0) return LineKind::Unknown;
  return LineKind::Other;
}

void UsageReader::read_line(std::string_view line) {
  const std::string_view rest = core::trim_unicode_whitespace_start(line);
  if (!rest.starts_with("data:")) return;
  const std::string_view payload = core::trim_unicode_whitespace(rest.substr(5));
  if (payload.empty() || payload == "[DONE]") return;
  event_walk_.start();
  if (!core::scan_json(payload, event_walk_)) return;
  std::optional<UsageFound> event = event_walk_.take();
  if (!event) return;
  if (!events_.model && event->model) events_.model = std::move(event->model);
  if (event->tokens_in.value_or(0) != 0) events_.tokens_in = *event->tokens_in;
  if (event->tokens_out.value_or(0) != 0) events_.tokens_out = *event->tokens_out;
}

Usage extract_usage(std::string_view body) {
  UsageReader reader;
  reader.feed(body);
  return reader.finish();
}

}  // namespace vorn::daemon
