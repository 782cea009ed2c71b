#include "daemon/proxy/usage_skim.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/json_tokens.hpp"
#include "core/utf8.hpp"
#include "daemon/proxy/usage_members.hpp"

namespace vorn::daemon {
namespace {

constexpr int kSkimMaxDepth = 32;
// Names and models: far inside what the walk holds of a document.
constexpr std::size_t kSkimMaxName = 256;
constexpr std::size_t kSkimMaxKept = 8;
constexpr std::size_t kSkimMaxNumber = 300;
// Findings kept by member name, and models, in the whole document: with the
// limits above, what the walk would hold stays far below its limit.
constexpr std::size_t kSkimMaxFindings = 64;

bool is_skim_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_skim_digit(char c) { return c >= '0' && c <= '9'; }

// A finding as UsageFound holds it, its model a view of the document.
struct SkimFound {
  std::string_view model;  // empty: none
  TokenCounts<std::optional<std::uint32_t>> counts;

  bool empty() const {
    return model.empty() && !counts.input && !counts.cache_creation && !counts.cache_read && !counts.output;
  }
  void then(const SkimFound& later) {
    if (model.empty()) model = later.model;
    for_each_kind(counts, later.counts, [](auto& mine, const auto& theirs) {
      if (theirs) mine = theirs;
    });
  }
};

// An object's own members, as its last member of each name gives them.
struct SkimOwn {
  std::string_view model;
  OwnCounts counts;
};

// What a member's nested value found, by the member's name.
struct SkimKept {
  std::string_view name;
  SkimFound found;
};

// A cursor over the document; every reading function returns false where
// the skim stops undecided.
class Skim {
 public:
  explicit Skim(std::string_view text) : s_(text) {}

  bool document(SkimFound& found) {
    space();
    if (!value(1, found)) return false;
    space();
    return pos_ == s_.size();
  }

  // The last top-level "model", when a non-empty string.
  bool top_level_model(std::optional<std::string_view>& model) {
    space();
    if (pos_ < s_.size() && s_[pos_] != '{') {
      SkimFound ignored;
      if (!value(1, ignored)) return false;
      space();
      return pos_ == s_.size();
    }
    if (!open('{')) return false;
    while (!at('}')) {
      std::string_view key;
      if (!member_name(key)) return false;
      if (key == "model" && at('"')) {
        std::string_view text;
        if (!plain_string(text)) return false;
        model = text.empty() ? std::nullopt : std::optional<std::string_view>(text);
      } else {
        if (key == "model") model.reset();
        if (!skip_value(2)) return false;
      }
      if (!next_or_close('}')) return false;
    }
    ++pos_;
    space();
    return pos_ == s_.size();
  }

  bool ends_stream() const { return ends_stream_; }

 private:
  bool value(int depth, SkimFound& found) {
    if (depth > kSkimMaxDepth || pos_ >= s_.size()) return false;
    switch (s_[pos_]) {
      case '{': return object(depth, found);
      case '[': return array(depth, found);
      default: return scalar();
    }
  }

  bool skip_value(int depth) {
    SkimFound ignored;
    return value(depth, ignored);
  }

  bool object(int depth, SkimFound& found) {
    if (!open('{')) return false;
    SkimOwn own;
    std::array<SkimKept, kSkimMaxKept> kept;
    std::size_t kept_count = 0;
    while (!at('}')) {
      std::string_view key;
      if (!member_name(key)) return false;
      const UsageMember name = usage_member_of(key, depth == 1);
      // A value replaces what an earlier member of its name gave.
      const auto earlier = std::find_if(kept.begin(), kept.begin() + kept_count, [&](const SkimKept& k) { return k.name == key; });
      if (earlier != kept.begin() + kept_count) {
        std::move(earlier + 1, kept.begin() + kept_count, earlier);
        --kept_count;
      }
      if (name == UsageMember::Model) own.model = {};
      if (name == UsageMember::Type) ends_stream_ = false;
      std::optional<std::uint32_t>* count = own.counts.named(name);
      if (count) count->reset();
      if (!member_value(depth, name, own, count, key, kept, kept_count)) return false;
      if (!next_or_close('}')) return false;
    }
    ++pos_;
    found.model = own.model;
    found.counts = own.counts.counts();
    // Nested findings in byte order of their members' names, as the walk's
    // map keeps them.
    for (std::size_t i = 1; i < kept_count; ++i) {
      for (std::size_t j = i; j > 0 && kept[j].name < kept[j - 1].name; --j) std::swap(kept[j], kept[j - 1]);
    }
    for (std::size_t i = 0; i < kept_count; ++i) found.then(kept[i].found);
    return true;
  }

  bool member_value(int depth, UsageMember name, SkimOwn& own, std::optional<std::uint32_t>* count, std::string_view key,
                    std::array<SkimKept, kSkimMaxKept>& kept, std::size_t& kept_count) {
    const char c = s_[pos_];
    if (c == '{' || c == '[') {
      SkimFound nested;
      if (!value(depth + 1, nested)) return false;
      if (nested.empty()) return true;
      if (kept_count == kSkimMaxKept || ++findings_ > kSkimMaxFindings) return false;
      kept[kept_count++] = SkimKept{key, nested};
      return true;
    }
    if (c == '"' && (name == UsageMember::Model || name == UsageMember::Type)) {
      std::string_view text;
      if (!plain_string(text)) return false;
      if (name == UsageMember::Model) {
        if (text.size() > kSkimMaxName || ++findings_ > kSkimMaxFindings) return false;
        own.model = text;
      } else {
        ends_stream_ = std::find(std::begin(kLastEventTypes), std::end(kLastEventTypes), text) != std::end(kLastEventTypes);
      }
      return true;
    }
    if (c == '-' || is_skim_digit(c)) return number(count);
    return scalar();
  }

  bool array(int depth, SkimFound& found) {
    if (!open('[')) return false;
    while (!at(']')) {
      SkimFound element;
      if (!value(depth + 1, element)) return false;
      found.then(element);
      if (!next_or_close(']')) return false;
    }
    ++pos_;
    return true;
  }

  // A string, number or word whose value nothing reads.
  bool scalar() {
    const char c = s_[pos_];
    if (c == '"') {
      bool escaped = false;
      std::string_view text;
      return string(text, escaped);
    }
    if (c == '-' || is_skim_digit(c)) return number(nullptr);
    for (const std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (s_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return true;
      }
    }
    return false;
  }

  // A number, by JSON's grammar; a plain integer up to 2^32-1, or -0, is a
  // count, any other number clears it, as the walk takes them.
  bool number(std::optional<std::uint32_t>* count) {
    const std::size_t start = pos_;
    const bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= s_.size() || !is_skim_digit(s_[pos_])) return false;
    const std::size_t digits_start = pos_;
    if (s_[pos_] == '0') {
      ++pos_;
      if (pos_ < s_.size() && is_skim_digit(s_[pos_])) return false;
    } else {
      while (pos_ < s_.size() && is_skim_digit(s_[pos_])) ++pos_;
    }
    const std::size_t digits_end = pos_;
    bool fraction = false;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      fraction = true;
      ++pos_;
      if (pos_ >= s_.size() || !is_skim_digit(s_[pos_])) return false;
      while (pos_ < s_.size() && is_skim_digit(s_[pos_])) ++pos_;
    }
    // An exponent may take a number past a double's range, which the
    // walk's reader refuses.
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) return false;
    if (pos_ - start > kSkimMaxNumber) return false;
    if (!count || fraction) return true;
    const std::string_view digits = s_.substr(digits_start, digits_end - digits_start);
    if (negative) {
      if (digits == "0") *count = 0;
      return true;
    }
    if (digits.size() > 10) return true;
    std::uint64_t value = 0;
    for (const char d : digits) value = value * 10 + static_cast<std::uint64_t>(d - '0');
    if (value <= std::numeric_limits<std::uint32_t>::max()) *count = static_cast<std::uint32_t>(value);
    return true;
  }

  // A member's name and the colon after it.
  bool member_name(std::string_view& key) {
    if (!at('"')) return false;
    bool escaped = false;
    if (!string(key, escaped) || escaped || key.size() > kSkimMaxName) return false;
    space();
    if (!at(':')) return false;
    ++pos_;
    space();
    return pos_ < s_.size();
  }

  // A string without escapes: its bytes.
  bool plain_string(std::string_view& text) {
    bool escaped = false;
    return string(text, escaped) && !escaped;
  }

  // The string that starts at the cursor: its bytes as written, and whether
  // they hold an escape.
  bool string(std::string_view& text, bool& escaped) {
    const std::size_t start = ++pos_;
    for (;;) {
      pos_ += core::json_plain_run(s_.substr(pos_));
      if (pos_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') break;
      if (c >= 0x80) {
        const auto character = core::decode_utf8_at(s_, pos_);
        if (!character) return false;
        pos_ += character->length;
      } else if (c == '\\') {
        escaped = true;
        if (!escape()) return false;
      } else {
        return false;  // a control character
      }
    }
    text = s_.substr(start, pos_ - start);
    ++pos_;
    return true;
  }

  // An escape other than of a surrogate half, which pairs with the next.
  bool escape() {
    if (pos_ + 1 >= s_.size()) return false;
    switch (s_[pos_ + 1]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': pos_ += 2; return true;
      case 'u': break;
      default: return false;
    }
    if (pos_ + 6 > s_.size()) return false;
    unsigned unit = 0;
    for (std::size_t i = pos_ + 2; i < pos_ + 6; ++i) {
      const char h = s_[i];
      const int digit = is_skim_digit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) return false;
    pos_ += 6;
    return true;
  }

  bool open(char bracket) {
    if (!at(bracket)) return false;
    ++pos_;
    space();
    return pos_ < s_.size();
  }

  // After a value in a container: a comma and the next member or element,
  // or the closing bracket, left for the caller.
  bool next_or_close(char close) {
    space();
    if (at(close)) return true;
    if (!at(',')) return false;
    ++pos_;
    space();
    return pos_ < s_.size() && s_[pos_] != close;
  }

  bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

  void space() {
    while (pos_ < s_.size() && is_skim_space(s_[pos_])) ++pos_;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  bool ends_stream_ = false;
  std::size_t findings_ = 0;
};

}  // namespace

std::optional<SkimmedUsage> skim_usage(std::string_view document) {
  Skim skim(document);
  SkimFound found;
  if (!skim.document(found)) return std::nullopt;
  SkimmedUsage out;
  if (!found.model.empty()) out.found.model = std::string(found.model);
  out.found.counts = found.counts;
  out.ends_stream = skim.ends_stream();
  return out;
}

std::optional<std::optional<std::string_view>> skim_top_level_model(std::string_view document) {
  Skim skim(document);
  std::optional<std::string_view> model;
  if (!skim.top_level_model(model)) return std::nullopt;
  return model;
}

}  // namespace vorn::daemon
