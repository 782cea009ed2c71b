#include "daemon/proxy/usage_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "core/json_reader.hpp"
#include "core/utf8.hpp"
#include "daemon/proxy/usage_skim.hpp"

namespace vorn::daemon {
namespace {

constexpr std::string_view kDataField = "data:";
constexpr std::string_view kDoneMark = "[DONE]";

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

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Tokens in are all the input: what came from a prompt cache is added to the
// rest, up to the largest count an entry holds.
Usage usage_of(std::optional<std::string> model, const TokenCounts<std::uint32_t>& counts) {
  const std::uint64_t in = std::uint64_t{counts.input} + counts.cache_creation + counts.cache_read;
  return Usage{std::move(model),
               static_cast<std::uint32_t>(std::min<std::uint64_t>(in, std::numeric_limits<std::uint32_t>::max())),
               counts.output};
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
    TokenCounts<std::uint32_t> counts;
    for_each_kind(counts, found->counts, [](std::uint32_t& count, const std::optional<std::uint32_t>& named) {
      count = named.value_or(0);
    });
    return usage_of(std::move(found->model), counts);
  }
  // A last line without its line feed counts as well.
  end_event_line();
  return usage_of(std::move(events_model_), events_counts_);
}

std::optional<std::uint64_t> UsageReader::events() const {
  if (!utf8_ok_) return std::nullopt;
  return events_;
}

bool UsageReader::complete() const {
  if (!utf8_ok_) return false;
  return stream_ended_ || (!document_.failed() && document_.done());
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
      read_line_part(bytes);
      return;
    }
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(newline) - bytes.data());
    if (line_bytes_ == 0) {
      read_whole_line(bytes.substr(0, end));
    } else {
      read_line_part(bytes.substr(0, end));
      end_line();
    }
    bytes.remove_prefix(end + 1);
  }
}

// A line that lies whole in one piece, as most do, is read where it lies,
// its event by the faster whole-document reader; it reads as it would in
// parts.
void UsageReader::read_whole_line(std::string_view line) {
  const std::string_view rest = core::trim_unicode_whitespace_start(line);
  const bool data = rest.starts_with(kDataField);
  if (data) {
    const std::string_view payload = core::trim_unicode_whitespace(rest.substr(kDataField.size()));
    event_walk_.start();
    if (payload == kDoneMark) {
      event_ends_stream_ = true;
    } else if (payload.empty()) {
    } else if (std::optional<SkimmedUsage> skimmed = skim_usage(payload)) {
      take_found(std::move(skimmed->found), skimmed->ends_stream);
    } else if (core::scan_json(payload, event_walk_)) {
      take_event();
    }
  }
  count_line(line.empty() || line == "\r", data);
}

// Each byte of a line is looked at once, whatever the pieces it comes in;
// an event's JSON is read as it passes.
void UsageReader::read_line_part(std::string_view part) {
  if (part.empty()) return;
  if (line_bytes_ == 0) line_first_ = part.front();
  line_bytes_ += part.size();
  while (!part.empty()) {
    switch (line_at_) {
      case LineAt::Skip: return;
      case LineAt::Start:
        part = skip_space(part);
        if (!part.empty()) line_at_ = LineAt::Name;
        break;
      case LineAt::Name: {
        const std::size_t n = std::min(kDataField.size() - name_read_, part.size());
        if (part.substr(0, n) != kDataField.substr(name_read_, n)) {
          line_at_ = LineAt::Skip;
          return;
        }
        name_read_ += n;
        part.remove_prefix(n);
        if (name_read_ == kDataField.size()) {
          line_at_ = LineAt::PayloadStart;
          data_line_ = true;
        }
        break;
      }
      case LineAt::PayloadStart:
        part = skip_space(part);
        if (part.starts_with('[')) {
          line_at_ = LineAt::Bracket;
          part.remove_prefix(1);
        } else if (!part.empty()) {
          start_payload({});
        }
        break;
      case LineAt::Bracket:
        // One byte tells "[DONE]" from an array.
        if (part.front() == kDoneMark[1]) {
          line_at_ = LineAt::DoneMark;
          done_read_ = 1;
        } else {
          start_payload("[");
        }
        break;
      case LineAt::DoneMark: {
        const std::size_t n = std::min(kDoneMark.size() - done_read_, part.size());
        if (part.substr(0, n) != kDoneMark.substr(done_read_, n)) {
          line_at_ = LineAt::Skip;
          return;
        }
        done_read_ += n;
        part.remove_prefix(n);
        if (done_read_ == kDoneMark.size()) {
          line_at_ = LineAt::Trailing;
          done_line_ = true;
        }
        break;
      }
      case LineAt::Payload: {
        const std::size_t read = event_.feed_value(part);
        if (event_.failed()) {
          line_at_ = LineAt::Skip;
          return;
        }
        part.remove_prefix(read);
        if (event_.done()) line_at_ = LineAt::Trailing;
        break;
      }
      case LineAt::Trailing:
        part = skip_space(part);
        if (!part.empty()) line_at_ = LineAt::Skip;
        break;
    }
  }
}

// Reads white space off the start of `part`; returns the rest from the
// first other character. A character cut off at the part's end is kept for
// the next part. No event's field or JSON starts with a byte outside ASCII,
// so a character that turns out not to be white space ends the line's
// reading.
std::string_view UsageReader::skip_space(std::string_view part) {
  if (!cut_space_.empty()) {
    std::array<char, 4> probe{};
    const std::size_t taken = std::min(part.size(), probe.size() - 1 - cut_space_.size());
    std::copy(cut_space_.begin(), cut_space_.end(), probe.begin());
    std::copy_n(part.begin(), taken, probe.begin() + static_cast<std::ptrdiff_t>(cut_space_.size()));
    const std::string_view character(probe.data(), cut_space_.size() + taken);
    const std::optional<std::size_t> space = core::unicode_whitespace_at_start(character);
    if (!space) {
      cut_space_.assign(character);
      return {};
    }
    if (*space == 0) {
      cut_space_.clear();
      line_at_ = LineAt::Skip;
      return {};
    }
    part.remove_prefix(*space - cut_space_.size());
    cut_space_.clear();
  }
  while (!part.empty()) {
    if (static_cast<unsigned char>(part.front()) < 0x80) {
      if (!is_ascii_space(part.front())) return part;
      part.remove_prefix(1);
      continue;
    }
    const std::optional<std::size_t> space = core::unicode_whitespace_at_start(part);
    if (!space) {
      cut_space_.assign(part);
      return {};
    }
    if (*space == 0) return part;
    part.remove_prefix(*space);
  }
  return part;
}

// The JSON of an event starts, with `first` read before it was known to be
// JSON.
void UsageReader::start_payload(std::string_view first) {
  line_at_ = LineAt::Payload;
  event_walk_.start();
  event_.reset();
  event_.feed_value(first);
}

// A blank line ends an event that had a "data:" line.
void UsageReader::count_line(bool blank, bool data) {
  if (blank) {
    if (std::exchange(event_has_data_, false)) ++events_;
    if (std::exchange(event_ends_stream_, false)) stream_ended_ = true;
  } else if (data) {
    event_has_data_ = true;
  }
}

void UsageReader::end_line() {
  end_event_line();
  count_line(line_bytes_ == 0 || (line_bytes_ == 1 && line_first_ == '\r'), data_line_);
  line_at_ = LineAt::Start;
  name_read_ = 0;
  cut_space_.clear();
  line_bytes_ = 0;
  data_line_ = false;
  done_read_ = 0;
  done_line_ = false;
}

// The line's event counts when its JSON was read whole, with nothing but
// white space after it.
void UsageReader::end_event_line() {
  if (line_at_ == LineAt::Payload && event_.end()) line_at_ = LineAt::Trailing;
  if (line_at_ == LineAt::Trailing && cut_space_.empty()) {
    if (done_line_) {
      event_ends_stream_ = true;
    } else {
      take_event();
    }
  }
  line_at_ = LineAt::Skip;
}

void UsageReader::take_event() {
  const bool ends_stream = event_walk_.ends_stream();
  std::optional<UsageFound> event = event_walk_.take();
  if (!event) {
    if (ends_stream) event_ends_stream_ = true;
    return;
  }
  take_found(std::move(*event), ends_stream);
}

void UsageReader::take_found(UsageFound event, bool ends_stream) {
  if (ends_stream) event_ends_stream_ = true;
  if (!events_model_ && event.model) events_model_ = std::move(event.model);
  for_each_kind(events_counts_, event.counts, [](std::uint32_t& kept, const std::optional<std::uint32_t>& named) {
    if (named.value_or(0) != 0) kept = *named;
  });
}

Usage extract_usage(std::string_view body) {
  // A body the skim reads is UTF-8: it has bytes outside ASCII only in its
  // strings, where the skim checks them.
  if (std::optional<SkimmedUsage> skimmed = skim_usage(body)) {
    TokenCounts<std::uint32_t> counts;
    for_each_kind(counts, skimmed->found.counts, [](std::uint32_t& count, const std::optional<std::uint32_t>& named) {
      count = named.value_or(0);
    });
    return usage_of(std::move(skimmed->found.model), counts);
  }
  UsageReader reader;
  reader.feed(body);
  return reader.finish();
}

}  // namespace vorn::daemon
