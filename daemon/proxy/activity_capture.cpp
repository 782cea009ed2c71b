#include "daemon/proxy/activity_capture.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ascii.hpp"
#include "core/json_reader.hpp"
#include "core/time_format.hpp"
#include "daemon/proxy/usage_skim.hpp"
#include "daemon/activity/ulid.hpp"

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
  // The bodies tools send are read in one pass that builds nothing.
  if (const auto skimmed = skim_top_level_model(body)) {
    return *skimmed ? std::optional<std::string>(**skimmed) : std::nullopt;
  }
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

std::uint32_t latency_millis(ActivityCapture::Clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
}

AnswerForm AnswerForm::of(const HeaderList& headers) {
  AnswerForm form;
  form.coding = content_coding(headers);
  const HeaderField* type = nullptr;
  for (const auto& h : headers) {
    if (h.name == "content-type") type = &h;
  }
  if (type) {
    const std::string_view media = core::trim_blanks(std::string_view(type->value).substr(0, type->value.find(';')));
    form.event_stream = core::ascii_iequals(media, "text/event-stream");
  }
  return form;
}

std::string tool_left_text(std::uint64_t count, bool events) {
  return fmt::format("the tool closed the connection after {} of the answer's {}", count, events ? "events" : "bytes");
}

ActivityCapture::ActivityCapture(RoutingHeaders facts, Clock::time_point start, std::uint16_t status,
                                 std::shared_ptr<ActivityLog> log, AnswerForm form,
                                 std::shared_ptr<DecoderBudget> decoding, RequestFacts request,
                                 UnsettledCost cost)
    : facts_(std::move(facts)),
      cost_(std::move(cost)),
      request_(std::move(request)),
      start_(start),
      status_(status),
      log_(std::move(log)),
      form_(form),
      decoding_(std::move(decoding)),
      decoder_(AnswerDecoder::create(form.coding, decoding_.get())) {
  if (form.coding == ContentCoding::Other) unreadable_ = kUsageNotDecoded;
}

ActivityCapture::~ActivityCapture() { record(); }

void ActivityCapture::on_chunk(std::string_view bytes) {
  if (recorded_) return;
  bytes_read_ += bytes.size();
  if (unreadable_) return;
  if (decoder_) {
    decoder_->decode(bytes, [this](std::string_view decoded) { reader_.feed(decoded); });
    // Past the decoding budget nothing of the answer is read: a part of it
    // would give counts that look whole.
    if (decoder_->starved()) {
      unreadable_ = kUsageOverBudget;
      decoder_.reset();
    }
  } else {
    reader_.feed(bytes);
  }
}

void ActivityCapture::sent() {
  bytes_sent_ = bytes_read_;
  events_sent_ = events_read();
  complete_sent_ = !unreadable_ && reader_.complete();
}

std::optional<std::uint64_t> ActivityCapture::events_read() const {
  if (unreadable_ || (decoder_ && decoder_->stopped())) return std::nullopt;
  return reader_.events();
}

void ActivityCapture::tool_left() {
  if (recorded_) return;
  if (complete_sent_) {
    record();
    return;
  }
  const bool events = form_.event_stream && events_sent_;
  fail(tool_left_text(events ? *events_sent_ : bytes_sent_, events));
}

void ActivityCapture::record() {
  if (recorded_) return;
  record_usage(unreadable_ ? Usage{} : reader_.finish());
  decoder_.reset();
}

std::optional<std::string> ActivityCapture::usage_unread() const {
  if (unreadable_) return unreadable_;
  if (!decoder_ || !decoder_->stopped()) return std::nullopt;
  return std::string(decoder_->at_limit() ? kUsagePastLimit : kUsageDamaged);
}

void ActivityCapture::fail(std::string error_message) {
  if (recorded_) return;
  error_message_ = std::move(error_message);
  record();
}

void ActivityCapture::finish(std::string_view last_bytes) {
  // An answer that came whole in one piece, as most JSON answers do, is
  // read at once.
  if (bytes_read_ == 0 && !recorded_ && !unreadable_ && !decoder_) {
    bytes_read_ = last_bytes.size();
    record_usage(extract_usage(last_bytes));
    return;
  }
  on_chunk(last_bytes);
  record();
}

void ActivityCapture::record_usage(Usage usage) {
  recorded_ = true;
  const auto now = core::utc_now();
  ActivityRecord entry;
  entry.id = new_ulid(now);
  entry.tool_id = std::move(request_.tool_id);
  entry.model_used = usage.model ? std::move(*usage.model) : std::move(facts_.model_used);
  entry.tier_used = std::move(facts_.tier_used);
  entry.cost_usd = facts_.cost_usd;
  entry.latency_ms = latency_millis(Clock::now() - start_);
  entry.ts = now;
  entry.tokens_in = usage.tokens_in;
  entry.tokens_out = usage.tokens_out;
  entry.status_code = status_;
  entry.error_message = std::move(error_message_);
  entry.requested_model = std::move(request_.requested_model);
  entry.sent_model = std::move(request_.sent_model);
  entry.usage_note = usage_unread();
  if (log_) log_->record(std::move(entry));
  // Counted by the entry from now on.
  cost_.settle();
}

}  // namespace vorn::daemon
