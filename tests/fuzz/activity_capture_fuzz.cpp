// Reads arbitrary bytes as what the activity capture sees of one exchange:
// an answer body (one JSON document or an event stream) for its model and
// token counts, and a request body for the model it asked for. White space
// after a request body changes nothing, however long.
//
// The answer is read as it passes, in pieces, keeping no line; whatever the
// pieces, it reads as the whole body does when each document in it is read
// at once. The
// same bytes, as a compressed body and as the data of one, decode within
// the limit and back to themselves.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_reader.hpp"
#include "core/utf8.hpp"
#include "daemon/proxy/activity_capture.hpp"
#include "daemon/proxy/answer_decoder.hpp"
#include "daemon/proxy/usage_reader.hpp"
#include "daemon/proxy/usage_skim.hpp"
#include "daemon/proxy/usage_walk.hpp"
#include "tests/fuzz/check.hpp"
#include "tests/kit/deflated.hpp"

namespace {

using vorn::daemon::AnswerDecoder;
using vorn::daemon::ContentCoding;
using vorn::daemon::Usage;
using vorn::daemon::UsageFound;
using vorn::daemon::UsageReader;
using vorn::daemon::UsageWalk;
using vorn::fuzz::check;

using vorn::daemon::TokenCounts;

bool same(const Usage& a, const Usage& b) {
  return a.model == b.model && a.tokens_in == b.tokens_in && a.tokens_out == b.tokens_out;
}

// Tokens in are all the input, up to the largest 32-bit count.
Usage usage_of(std::optional<std::string> model, std::uint64_t input, std::uint64_t cache_creation,
               std::uint64_t cache_read, std::uint32_t output) {
  const std::uint64_t in = std::min<std::uint64_t>(input + cache_creation + cache_read, 0xFFFFFFFFu);
  return Usage{std::move(model), static_cast<std::uint32_t>(in), output};
}

// The body read whole: one JSON document, else, when it is UTF-8, an event
// stream whose "data:" lines are each read at once.
Usage read_whole(std::string_view body) {
  UsageWalk walk(UsageReader::kHeldLimit);
  walk.start();
  if (vorn::core::scan_json(body, walk)) {
    std::optional<UsageFound> found = walk.take();
    if (!found) return {};
    const auto& c = found->counts;
    return usage_of(std::move(found->model), c.input.value_or(0), c.cache_creation.value_or(0),
                    c.cache_read.value_or(0), c.output.value_or(0));
  }
  if (!vorn::core::is_valid_utf8(body)) return {};
  std::optional<std::string> model;
  TokenCounts<std::uint32_t> kept;
  for (std::size_t pos = 0; pos <= body.size();) {
    const std::size_t end = std::min(body.find('\n', pos), body.size());
    const std::string_view line = vorn::core::trim_unicode_whitespace_start(body.substr(pos, end - pos));
    pos = end + 1;
    if (!line.starts_with("data:")) continue;
    const std::string_view payload = vorn::core::trim_unicode_whitespace(line.substr(5));
    if (payload.empty() || payload == "[DONE]") continue;
    walk.start();
    if (!vorn::core::scan_json(payload, walk)) continue;
    std::optional<UsageFound> event = walk.take();
    if (!event) continue;
    if (!model && event->model) model = std::move(event->model);
    vorn::daemon::for_each_kind(kept, event->counts, [](std::uint32_t& count, const std::optional<std::uint32_t>& seen) {
      if (seen.value_or(0) != 0) count = *seen;
    });
  }
  return usage_of(std::move(model), kept.input, kept.cache_creation, kept.cache_read, kept.output);
}

// The body fed in pieces of 1 to 64 bytes, their sizes drawn from `seed`.
Usage read_in_pieces(std::string_view body, std::uint32_t seed) {
  UsageReader reader;
  while (!body.empty()) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t size = std::min<std::size_t>(body.size(), 1 + (seed >> 16) % 64);
    reader.feed(body.substr(0, size));
    // No line is kept, whatever its length.
    check(reader.held() <= 3);
    body.remove_prefix(size);
  }
  return reader.finish();
}

std::string decoded(ContentCoding coding, std::string_view encoded, std::size_t piece) {
  auto decoder = AnswerDecoder::create(coding);
  check(decoder != nullptr);
  std::string out;
  const AnswerDecoder::Sink sink = [&](std::string_view bytes) { out += bytes; };
  for (std::size_t at = 0; at < encoded.size(); at += piece) decoder->decode(encoded.substr(at, piece), sink);
  check(out.size() <= AnswerDecoder::kLimit);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto usage = vorn::daemon::extract_usage(body);
  check(!usage.model || !usage.model->empty());
  check(same(usage, read_whole(body)));
  check(same(read_in_pieces(body, static_cast<std::uint32_t>(size) * 2654435761u), usage));

  for (ContentCoding coding : {ContentCoding::Gzip, ContentCoding::Deflate, ContentCoding::Brotli}) {
    decoded(coding, body, 1 + size % 7);
  }
  const std::string packed = vorn::testkit::deflated(body);
  check(decoded(ContentCoding::Gzip, packed, 1 + size % 13) == body);

  const auto model = vorn::daemon::requested_model(body);
  check(!model || !model->empty());
  if (const auto skimmed = vorn::daemon::skim_top_level_model(body)) {
    // What the skim decides is JSON, and its model the top level's last.
    const auto document = vorn::core::parse_json(body, vorn::core::DuplicateMembers::LastWins);
    check(document.has_value());
    const auto named = document->is_object() ? document->find("model") : document->end();
    const bool has = document->is_object() && named != document->end() && named->is_string() &&
                     !named->get_ref<const std::string&>().empty();
    check(skimmed->has_value() == has);
    if (has) check(**skimmed == named->get_ref<const std::string&>());
  }
  if (vorn::core::parse_json(body, vorn::core::DuplicateMembers::LastWins)) {
    // Characters are checked only inside strings: what reads is still well-formed.
    check(vorn::core::is_valid_utf8(body));
    // It reads the same with 64 KiB of white space after it.
    const std::string padded = std::string(body) + std::string(64 * 1024, ' ');
    check(vorn::daemon::requested_model(padded) == model);
  }
  return 0;
}
