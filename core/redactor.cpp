#include "core/redactor.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "core/build_config.hpp"
#include "core/hex.hpp"

namespace vorn::core {
namespace {

constexpr std::string_view kVendorPrefix = build::kApiKeyPrefix;
// The vendor's keys are this long at least, prefix included.
constexpr std::size_t kVendorKeyMin = 20;
// Shorter secrets given by value would hide common words.
constexpr std::size_t kOwnSecretMin = 8;
constexpr std::size_t kBearerTokenMin = 16;
constexpr std::size_t kHexRunMin = 32;
constexpr std::size_t kBase64RunMin = 40;

bool is_digit_char(char c) { return c >= '0' && c <= '9'; }
bool is_upper_char(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower_char(char c) { return c >= 'a' && c <= 'z'; }
bool is_alnum_char(char c) { return is_digit_char(c) || is_upper_char(c) || is_lower_char(c); }
bool is_secret_char(char c) { return is_alnum_char(c) || c == '-' || c == '_'; }
bool is_token_char(char c) { return is_secret_char(c) || c == '.' || c == '~' || c == '+' || c == '/' || c == '='; }
bool is_base64_char(char c) { return is_secret_char(c) || c == '+' || c == '/'; }

// The text with its escapes of ASCII characters read (`\uXXXX` and `\/` of
// JSON, `%XX` of URLs), and where each of its bytes starts in the text:
// byte i of `bytes` starts at origin[i], and origin[bytes.size()] is the
// text's end.
struct Plain {
  std::string bytes;
  std::vector<std::size_t> origin;
};

// The ASCII character an escape at `at` stands for, and the escape's length.
std::optional<std::pair<char, std::size_t>> escape_at(std::string_view text, std::size_t at) {
  const auto value_of = [&](std::size_t from, std::size_t digits) -> int {
    if (text.size() - from < digits) return -1;
    int value = 0;
    for (const char digit : text.substr(from, digits)) {
      const int v = hex_digit_value(digit);
      if (v < 0) return -1;
      value = value * 16 + v;
    }
    return value;
  };
  int value = -1;
  std::size_t length = 0;
  if (text[at] == '%') {
    value = value_of(at + 1, 2);
    length = 3;
  } else if (text.substr(at, 2) == "\\/") {
    value = '/';
    length = 2;
  } else if (text.substr(at, 2) == "\\u") {
    value = value_of(at + 2, 4);
    length = 6;
  }
  if (value < 0 || value >= 0x80) return std::nullopt;
  return std::pair{static_cast<char>(value), length};
}

Plain read_escapes(std::string_view text) {
  Plain plain;
  plain.bytes.reserve(text.size());
  plain.origin.reserve(text.size() + 1);
  for (std::size_t at = 0; at < text.size();) {
    plain.origin.push_back(at);
    const auto escaped = (text[at] == '%' || text[at] == '\\') ? escape_at(text, at) : std::nullopt;
    plain.bytes.push_back(escaped ? escaped->first : text[at]);
    at += escaped ? escaped->second : 1;
  }
  plain.origin.push_back(text.size());
  return plain;
}

// A secret found in the plain bytes: [begin, end), of which the first
// `keep` bytes (a prefix naming its kind) are shown.
struct Span {
  std::size_t begin;
  std::size_t end;
  std::size_t keep;
};

bool starts_a_word(std::string_view s, std::size_t at) { return at == 0 || !is_alnum_char(s[at - 1]); }

template <class Pred>
std::size_t run_end(std::string_view s, std::size_t from, Pred pred) {
  while (from < s.size() && pred(s[from])) ++from;
  return from;
}

void find_own(std::string_view s, std::string_view secret, std::vector<Span>& out) {
  if (secret.size() < kOwnSecretMin) return;
  const std::size_t keep = secret.starts_with(kVendorPrefix) ? kVendorPrefix.size() : 0;
  for (std::size_t at = s.find(secret); at != std::string_view::npos; at = s.find(secret, at + secret.size())) {
    out.push_back({at, at + secret.size(), keep});
  }
}

// The vendor's keys, wherever the prefix starts, as the key check reads
// them.
void find_vendor_keys(std::string_view s, std::vector<Span>& out) {
  for (std::size_t at = s.find(kVendorPrefix); at != std::string_view::npos; at = s.find(kVendorPrefix, at)) {
    const std::size_t end = run_end(s, at + kVendorPrefix.size(), is_secret_char);
    // A prefix later in a short run would end at the same place, even shorter.
    if (end - at >= kVendorKeyMin) out.push_back({at, end, kVendorPrefix.size()});
    at = end;
  }
}

// Tokens of a fixed prefix at the start of a word: `min` bytes of `chars`
// or more after it, one a digit (as random tokens have, and words rarely).
template <class Chars>
void find_prefixed(std::string_view s, std::string_view prefix, Chars chars, std::size_t min, std::vector<Span>& out) {
  for (std::size_t at = s.find(prefix); at != std::string_view::npos; at = s.find(prefix, at + 1)) {
    if (!starts_a_word(s, at)) continue;
    const std::size_t from = at + prefix.size();
    const std::size_t end = run_end(s, from, chars);
    if (end - from >= min && std::any_of(s.begin() + from, s.begin() + end, is_digit_char)) {
      out.push_back({at, end, prefix.size()});
    }
  }
}

bool ascii_iequals_at(std::string_view s, std::size_t at, std::string_view lower) {
  if (s.size() - at < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char c = s[at + i];
    if (is_upper_char(c)) c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The token after "Bearer " (any letter case, blanks after it).
void find_bearer_tokens(std::string_view s, std::vector<Span>& out) {
  constexpr std::string_view kBearer = "bearer";
  for (std::size_t at = 0; at + kBearer.size() < s.size(); ++at) {
    if (!ascii_iequals_at(s, at, kBearer) || !starts_a_word(s, at)) continue;
    const std::size_t from = run_end(s, at + kBearer.size(), [](char c) { return c == ' ' || c == '\t'; });
    if (from == at + kBearer.size()) continue;
    const std::size_t end = run_end(s, from, is_token_char);
    if (end - from >= kBearerTokenMin) out.push_back({from, end, 0});
    at = end - 1;
  }
}

// Runs of `chars` that stand alone (no letter or digit glued to either
// end), at least `min` long, that `random` takes for a secret.
template <class Chars, class Random>
void find_runs(std::string_view s, Chars chars, std::size_t min, Random random, std::vector<Span>& out) {
  for (std::size_t at = 0; at < s.size();) {
    if (!chars(s[at])) {
      ++at;
      continue;
    }
    const std::size_t end = run_end(s, at, chars);
    const bool alone = starts_a_word(s, at) && (end == s.size() || !is_alnum_char(s[end]));
    if (alone && end - at >= min && random(s.substr(at, end - at))) out.push_back({at, end, 0});
    at = end;
  }
}

bool hex_looks_random(std::string_view run) {
  return std::any_of(run.begin(), run.end(), is_digit_char) && !std::all_of(run.begin(), run.end(), is_digit_char);
}

// Random base64 mixes digits and many letters of both cases (40 characters
// of it hold some 16 of each case); names and time stamps of a few capitals,
// and a path of several folders, are not taken for it.
bool base64_looks_random(std::string_view run) {
  const auto count = [&](auto pred) { return std::count_if(run.begin(), run.end(), pred); };
  return count(is_digit_char) >= 1 && count(is_upper_char) >= 5 && count(is_lower_char) >= 5 &&
         count([](char c) { return c == '/'; }) <= 2;
}

std::vector<Span> secrets_in(std::string_view s, std::span<const std::string> own) {
  std::vector<Span> found;
  for (const std::string& secret : own) find_own(s, secret, found);
  find_vendor_keys(s, found);
  find_prefixed(s, "sk-", is_secret_char, kVendorKeyMin - 3, found);
  for (const std::string_view github : {"ghp_", "gho_", "ghu_", "ghs_", "ghr_"}) {
    find_prefixed(s, github, is_alnum_char, 20, found);
  }
  find_prefixed(s, "github_pat_", is_secret_char, 20, found);
  find_prefixed(s, "AIza", is_secret_char, 30, found);
  find_bearer_tokens(s, found);
  find_runs(s, [](char c) { return hex_digit_value(c) >= 0; }, kHexRunMin, hex_looks_random, found);
  find_runs(s, is_base64_char, kBase64RunMin, base64_looks_random, found);
  return found;
}

// Overlapping secrets become one; of two found at one place, the longer
// shown prefix is kept (it names the kind, it is no secret).
std::vector<Span> merged(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.keep > b.keep;
  });
  std::vector<Span> out;
  for (const Span& span : spans) {
    if (!out.empty() && span.begin < out.back().end) {
      out.back().end = std::max(out.back().end, span.end);
    } else {
      out.push_back(span);
    }
  }
  return out;
}

struct OwnSecrets {
  std::mutex mutex;
  std::shared_ptr<const std::vector<std::string>> secrets = std::make_shared<const std::vector<std::string>>();
};

OwnSecrets& remembered() {
  static OwnSecrets instance;
  return instance;
}

}  // namespace

std::string key_redaction_text() { return std::string(kVendorPrefix) + std::string(kRedactedMark); }

std::string redact(std::string_view text, std::span<const std::string> own_secrets) {
  const Plain plain = read_escapes(text);
  const std::vector<Span> spans = merged(secrets_in(plain.bytes, own_secrets));
  if (spans.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const Span& span : spans) {
    const std::size_t shown_end = plain.origin[span.begin + span.keep];
    out.append(text, copied, shown_end - copied);
    out.append(kRedactedMark);
    copied = plain.origin[span.end];
  }
  out.append(text, copied);
  return out;
}

void remember_own_secret(std::string secret) {
  if (secret.size() < kOwnSecretMin) return;
  OwnSecrets& own = remembered();
  std::lock_guard lock(own.mutex);
  if (std::find(own.secrets->begin(), own.secrets->end(), secret) != own.secrets->end()) return;
  auto next = std::make_shared<std::vector<std::string>>(*own.secrets);
  next->push_back(std::move(secret));
  own.secrets = std::move(next);
}

std::shared_ptr<const std::vector<std::string>> own_secrets() {
  OwnSecrets& own = remembered();
  std::lock_guard lock(own.mutex);
  return own.secrets;
}

}  // namespace vorn::core
