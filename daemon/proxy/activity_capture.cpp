#include "daemon/proxy/activity_capture.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"
#include "core/time_format.hpp"
#include "core/utf8.hpp"
#include "daemon/ulid.hpp"

namespace vorn::daemon {
namespace {

bool is_usable(std::string_view value) {
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

// The last value of the header, when it is usable.
std::optional<std::string_view> usable_header(const HeaderList& headers, std::string_view name) {
  const HeaderField* last = nullptr;
  for (const auto& h : headers) {
    if (h.name == name) last = &h;
  }
  if (!last || !is_usable(last->value)) return std::nullopt;
  return last->value;
}

std::string_view tier_of_optimization(std::string_view value) {
  if (value == "balanced") return "vorn-standard";
  if (value == "quality") return "vorn-reasoning";
  return "vorn-fast";
}

// A decimal number, or the words for infinity and not-a-number; the whole
// text must be the number. Anything else, and any non-finite value, is 0.
double parse_cost(std::string_view text) {
  // std::from_chars takes no leading "+"; a sign after it is still refused.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return 0.0;
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return 0.0;
  return value;
}

// The top-level "model" of a JSON document, found without building it.
class RequestedModelFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> model;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (at_top_model()) model = value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
    key_is_model_ = false;
    return true;
  }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& key) override {
    key_is_model_ = depth_ == 1 && key == "model";
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool top_is_object = false;

 private:
  bool at_top_model() const { return key_is_model_ && depth_ == 1; }
  bool scalar() {
    // A later "model" member that is not a string replaces an earlier one.
    if (at_top_model()) model.reset();
    key_is_model_ = false;
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) top_is_object = object;
    if (at_top_model()) model.reset();
    key_is_model_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool key_is_model_ = false;
};

// A 32-bit count from a JSON value: a non-negative integer below 2^32.
std::optional<std::uint32_t> count_of(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

// Objects name their model and counts before their nested values are
// walked, so deeper counts override shallower ones and the first model in
// this order wins.
void walk(const nlohmann::json& v, Usage& usage) {
  if (v.is_array()) {
    for (const auto& element : v) walk(element, usage);
    return;
  }
  if (!v.is_object()) return;
  if (!usage.model) {
    if (auto it = v.find("model"); it != v.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      usage.model = it->get<std::string>();
    }
  }
  const auto take = [&](const char* name, std::uint32_t& into) {
    if (auto it = v.find(name); it != v.end()) {
      if (auto n = count_of(*it)) into = *n;
    }
  };
  take("prompt_tokens", usage.tokens_in);
  take("input_tokens", usage.tokens_in);
  take("completion_tokens", usage.tokens_out);
  take("output_tokens", usage.tokens_out);
  for (const auto& [name, member] : v.items()) walk(member, usage);
}

// Length of the Unicode white-space character at the start of `s`, or 0.
std::size_t leading_space_length(std::string_view s) {
  static constexpr std::string_view kMultiByte[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  if (s.empty()) return 0;
  const char c = s.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (std::string_view w : kMultiByte) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

std::size_t trailing_space_length(std::string_view s) {
  for (std::size_t n = 1; n <= std::min<std::size_t>(3, s.size()); ++n) {
    if (leading_space_length(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

std::string_view trim_start(std::string_view s) {
  while (std::size_t n = leading_space_length(s)) s.remove_prefix(n);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  while (std::size_t n = trailing_space_length(s)) s.remove_suffix(n);
  return s;
}

// The length of `s` without a multi-byte sequence cut off at its end.
std::size_t without_partial_character(std::string_view s) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(4, s.size()); ++back) {
    const auto b = static_cast<unsigned char>(s[s.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back ? s.size() - back : s.size();
  }
  return s.size();
}

Usage usage_of_event_stream(std::string_view text) {
  Usage total;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = trim_start(text.substr(pos, end - pos));
    pos = end + 1;
    if (!line.starts_with("data:")) continue;
    const std::string_view payload = trim(line.substr(5));
    if (payload.empty() || payload == "[DONE]") continue;
    auto event = core::parse_json(payload, core::DuplicateMembers::LastWins);
    if (!event) continue;
    Usage one;
    walk(*event, one);
    if (!total.model && one.model) total.model = std::move(one.model);
    if (one.tokens_in != 0) total.tokens_in = one.tokens_in;
    if (one.tokens_out != 0) total.tokens_out = one.tokens_out;
  }
  return total;
}

}  // namespace

RoutingHeaders RoutingHeaders::from_headers(const HeaderList& headers) {
  RoutingHeaders facts;
  if (auto v = usable_header(headers, "x-vorn-model-used")) {
    facts.model_used = *v;
  } else if (auto m = usable_header(headers, "x-vorn-model")) {
    facts.model_used = *m;
  } else {
    facts.model_used = "unknown";
  }
  if (auto v = usable_header(headers, "x-vorn-tier-used")) {
    facts.tier_used = *v;
  } else if (auto o = usable_header(headers, "x-vorn-original-model")) {
    facts.tier_used = *o;
  } else if (auto opt = usable_header(headers, "x-vorn-optimization")) {
    facts.tier_used = tier_of_optimization(*opt);
  } else {
    facts.tier_used = "vorn-fast";
  }
  if (auto v = usable_header(headers, "x-vorn-cost-usd")) facts.cost_usd = parse_cost(*v);
  return facts;
}

std::optional<std::string> requested_model(std::string_view body) {
  // The project's reader takes a small body faster. It is the stricter of
  // the two (nesting depth, a byte-order mark, numbers out of range), so what
  // it accepts reads the same either way and what it refuses goes on to the
  // full reader, as do large bodies, which are never built in memory.
  constexpr std::size_t kBuiltWholeLimit = 64 * 1024;
  if (body.size() <= kBuiltWholeLimit) {
    if (auto document = core::parse_json(body, core::DuplicateMembers::LastWins)) {
      if (!document->is_object()) return std::nullopt;
      const auto it = document->find("model");
      if (it == document->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
      return it->get<std::string>();
    }
  }
  RequestedModelFinder finder;
  if (!nlohmann::json::sax_parse(body.begin(), body.end(), &finder) || !finder.top_is_object) return std::nullopt;
  return finder.model;
}

Usage extract_usage(std::string_view captured) {
  if (auto document = core::parse_json(captured, core::DuplicateMembers::LastWins)) {
    Usage usage;
    walk(*document, usage);
    return usage;
  }
  if (!core::is_valid_utf8(captured)) return {};
  return usage_of_event_stream(captured);
}

std::uint32_t latency_millis(ActivityCapture::Clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
}

ActivityCapture::ActivityCapture(RoutingHeaders facts, Clock::time_point start, std::uint16_t status,
                                 std::shared_ptr<ActivityLog> log)
    : facts_(std::move(facts)), start_(start), status_(status), log_(std::move(log)) {}

ActivityCapture::~ActivityCapture() { record(); }

void ActivityCapture::on_chunk(std::string_view bytes) {
  if (capture_full_) return;
  captured_.append(bytes.substr(0, kCaptureLimit - captured_.size()));
  if (captured_.size() == kCaptureLimit) {
    // Never keep half a character: the capture would no longer read as text.
    captured_.resize(without_partial_character(captured_));
    capture_full_ = true;
  }
}

void ActivityCapture::record() {
  if (recorded_) return;
  recorded_ = true;
  Usage usage = extract_usage(captured_);
  const auto now = core::utc_now();
  ActivityRecord entry;
  entry.id = new_ulid(now);
  entry.model_used = usage.model ? std::move(*usage.model) : std::move(facts_.model_used);
  entry.tier_used = std::move(facts_.tier_used);
  entry.cost_usd = facts_.cost_usd;
  entry.latency_ms = latency_millis(Clock::now() - start_);
  entry.ts = now;
  entry.tokens_in = usage.tokens_in;
  entry.tokens_out = usage.tokens_out;
  entry.status_code = status_;
  captured_ = std::string();
  if (log_) log_->record(std::move(entry));
}

}  // namespace vorn::daemon
