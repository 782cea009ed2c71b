#include "daemon/proxy/activity_capture.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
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

// The top-level "model" of a JSON document, followed part by part: a later
// "model" member replaces an earlier one, a value that is not a non-empty
// string counts as none.
class TopLevelModel {
 public:
  std::optional<std::string> model;
  bool top_is_object = false;

  void open(bool object) {
    if (depth_ == 0) top_is_object = object;
    scalar();
    ++depth_;
  }
  void close() { --depth_; }
  void key(std::string_view name) { key_is_model_ = depth_ == 1 && name == "model"; }
  void string(std::string_view value) {
    if (key_is_model_) model = value.empty() ? std::nullopt : std::optional<std::string>(value);
    key_is_model_ = false;
  }
  void scalar() {
    if (key_is_model_) model.reset();
    key_is_model_ = false;
  }

 private:
  int depth_ = 0;
  bool key_is_model_ = false;
};

// The finder on the project's reader, for documents it accepts.
class TopLevelModelEvents : public core::JsonEvents {
 public:
  TopLevelModel found;

  void begin_object() override { found.open(true); }
  std::optional<std::string> key(std::string_view name) override {
    found.key(name);
    return std::nullopt;
  }
  void end_object() override { found.close(); }
  void begin_array() override { found.open(false); }
  void end_array() override { found.close(); }
  void string(std::string_view value) override { found.string(value); }
  void number_unsigned(std::uint64_t) override { found.scalar(); }
  void number_integer(std::int64_t) override { found.scalar(); }
  void number_float(double) override { found.scalar(); }
  void boolean(bool) override { found.scalar(); }
  void null() override { found.scalar(); }
};

// The finder on nlohmann's reader, which takes what the project's refuses
// (deeper nesting, a byte-order mark, numbers out of range).
class TopLevelModelSax : public nlohmann::json_sax<nlohmann::json> {
 public:
  TopLevelModel found;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& value) override {
    found.string(value);
    return true;
  }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    found.open(true);
    return true;
  }
  bool key(string_t& key) override {
    found.key(key);
    return true;
  }
  bool end_object() override {
    found.close();
    return true;
  }
  bool start_array(std::size_t) override {
    found.open(false);
    return true;
  }
  bool end_array() override {
    found.close();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool scalar() {
    found.scalar();
    return true;
  }
};

// What the walk over one value finds: the first model in walk order, and
// the last value each count is set to.
struct Found {
  std::optional<std::string> model;
  std::optional<std::uint32_t> tokens_in;
  std::optional<std::uint32_t> tokens_out;

  bool empty() const { return !model && !tokens_in && !tokens_out; }
  // Adds what a value walked after this one found.
  void then(Found&& later) {
    if (!model) model = std::move(later.model);
    if (later.tokens_in) tokens_in = later.tokens_in;
    if (later.tokens_out) tokens_out = later.tokens_out;
  }
};

// The walk over a JSON document, done while the document is read rather than
// over a built one. The walk visits an object's own "model" and counts, then
// its members in byte order of their names, so each object keeps what its
// nested values found by member name (the last member of a name counts) and
// puts it in order when it closes; an array adds its elements' findings in
// turn.
class UsageScan : public core::JsonEvents {
 public:
  // What the document holds; none when the text is not one JSON document.
  std::optional<Found> scan(std::string_view text) {
    depth_ = 0;
    found_ = {};
    // Room for an answer's usual nesting at once, rather than growing to it.
    frames_.reserve(4);
    if (!core::scan_json(text, *this)) return std::nullopt;
    return std::move(found_);
  }

  void begin_object() override { open(true); }
  std::optional<std::string> key(std::string_view name) override {
    Frame& object = frames_[depth_ - 1];
    object.key.assign(name);
    object.name = name_of(name);
    return std::nullopt;
  }
  void end_object() override {
    Frame& object = frames_[depth_ - 1];
    Found found;
    found.model = std::move(object.model);
    found.tokens_in = object.input ? object.input : object.prompt;
    found.tokens_out = object.output ? object.output : object.completion;
    for (auto& [name, nested] : object.members) found.then(std::move(nested));
    close(std::move(found));
  }
  void begin_array() override { open(false); }
  void end_array() override { close(std::move(frames_[depth_ - 1].elements)); }
  void string(std::string_view value) override {
    if (Frame* object = member_value()) {
      if (object->name == Name::Model && !value.empty()) object->model = std::string(value);
    }
  }
  void number_unsigned(std::uint64_t value) override {
    if (Frame* object = member_value(); object && value <= std::numeric_limits<std::uint32_t>::max()) {
      if (auto* count = object->count_named()) *count = static_cast<std::uint32_t>(value);
    }
  }
  // Only -0 reads as a count here.
  void number_integer(std::int64_t value) override {
    if (Frame* object = member_value(); object && value == 0) {
      if (auto* count = object->count_named()) *count = 0;
    }
  }
  void number_float(double) override { member_value(); }
  void boolean(bool) override { member_value(); }
  void null() override { member_value(); }

 private:
  // The member names the walk looks for, told apart once per member.
  enum class Name { Other, Model, PromptTokens, InputTokens, CompletionTokens, OutputTokens };

  static Name name_of(std::string_view key) {
    if (key == "model") return Name::Model;
    if (key == "prompt_tokens") return Name::PromptTokens;
    if (key == "input_tokens") return Name::InputTokens;
    if (key == "completion_tokens") return Name::CompletionTokens;
    if (key == "output_tokens") return Name::OutputTokens;
    return Name::Other;
  }

  struct Frame {
    bool object = false;
    std::string key;  // of the member being read
    Name name = Name::Other;  // of that member
    // The object's own members, as its last member of each name gives them.
    std::optional<std::string> model;
    std::optional<std::uint32_t> prompt, input, completion, output;
    // What each member's nested value found, by name; empty findings left out.
    std::map<std::string, Found> members;
    Found elements;  // an array's, in order

    std::optional<std::uint32_t>* count_named() {
      switch (name) {
        case Name::PromptTokens: return &prompt;
        case Name::InputTokens: return &input;
        case Name::CompletionTokens: return &completion;
        case Name::OutputTokens: return &output;
        default: return nullptr;
      }
    }
  };

  // A value starts: in an object it replaces what an earlier member of the
  // same name gave. Returns the object it is a member of.
  Frame* member_value() {
    if (depth_ == 0 || !frames_[depth_ - 1].object) return nullptr;
    Frame& object = frames_[depth_ - 1];
    if (object.name == Name::Model) {
      object.model.reset();
    } else if (auto* count = object.count_named()) {
      count->reset();
    }
    if (!object.members.empty()) object.members.erase(object.key);
    return &object;
  }

  void open(bool object) {
    member_value();
    if (frames_.size() == depth_) frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.object = object;
    frame.key.clear();
    frame.name = Name::Other;
    frame.model.reset();
    frame.prompt = frame.input = frame.completion = frame.output = std::nullopt;
    frame.members.clear();
    frame.elements = {};
  }

  void close(Found found) {
    --depth_;
    if (depth_ == 0) {
      found_ = std::move(found);
      return;
    }
    Frame& parent = frames_[depth_ - 1];
    if (!parent.object) {
      parent.elements.then(std::move(found));
    } else if (!found.empty()) {
      parent.members.insert_or_assign(parent.key, std::move(found));
    }
  }

  std::vector<Frame> frames_;  // kept between documents, with their buffers
  std::size_t depth_ = 0;
  Found found_;
};

// Length of the Unicode white-space character at the start of `s`, or 0.
std::size_t leading_space_length(std::string_view s) {
  static constexpr std::string_view kMultiByte[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  if (s.empty()) return 0;
  const char c = s.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (static_cast<unsigned char>(c) < 0x80) return 0;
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

Usage usage_of_event_stream(std::string_view text, UsageScan& scan) {
  Usage total;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = trim_start(text.substr(pos, end - pos));
    pos = end + 1;
    if (!line.starts_with("data:")) continue;
    const std::string_view payload = trim(line.substr(5));
    if (payload.empty() || payload == "[DONE]") continue;
    std::optional<Found> event = scan.scan(payload);
    if (!event) continue;
    if (!total.model && event->model) total.model = std::move(event->model);
    if (event->tokens_in.value_or(0) != 0) total.tokens_in = *event->tokens_in;
    if (event->tokens_out.value_or(0) != 0) total.tokens_out = *event->tokens_out;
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
  // The project's reader is the faster of the two. It is the stricter one
  // (nesting depth, a byte-order mark, numbers out of range), so what it
  // accepts reads the same either way, and what it refuses goes on to
  // nlohmann's.
  TopLevelModelEvents events;
  if (core::scan_json(body, events)) {
    if (!events.found.top_is_object) return std::nullopt;
    return std::move(events.found.model);
  }
  TopLevelModelSax sax;
  if (!nlohmann::json::sax_parse(body.begin(), body.end(), &sax) || !sax.found.top_is_object) return std::nullopt;
  return std::move(sax.found.model);
}

Usage extract_usage(std::string_view captured) {
  UsageScan scan;
  if (std::optional<Found> found = scan.scan(captured)) {
    return Usage{std::move(found->model), found->tokens_in.value_or(0), found->tokens_out.value_or(0)};
  }
  if (!core::is_valid_utf8(captured)) return {};
  return usage_of_event_stream(captured, scan);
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
  record_usage(extract_usage(captured_));
  captured_ = std::string();
}

void ActivityCapture::fail(std::string error_message) {
  if (recorded_) return;
  error_message_ = std::move(error_message);
  record();
}

void ActivityCapture::finish(std::string_view last_bytes) {
  if (recorded_) return;
  if (!captured_.empty() || capture_full_) {
    on_chunk(last_bytes);
    record();
    return;
  }
  std::string_view kept = last_bytes.substr(0, kCaptureLimit);
  if (kept.size() == kCaptureLimit) kept = kept.substr(0, without_partial_character(kept));
  record_usage(extract_usage(kept));
}

void ActivityCapture::record_usage(Usage usage) {
  recorded_ = true;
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
  entry.error_message = std::move(error_message_);
  if (log_) log_->record(std::move(entry));
}

}  // namespace vorn::daemon
