/*
 * Tests how usage is read from compressed answers: finding the coding from the headers, decoding a
 * copy as chunks arrive, and stopping at limits. Most cases feed an ActivityCapture through
 * on_chunk, let it go out of scope so that it records, and then read the entry from the log. A
 * failed decode shows as the fallback model "hdr", zero tokens and a note. The last test drives
 * AnswerDecoder directly to measure what it hands out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "daemon/proxy/activity_capture.hpp"
#include "daemon/proxy/answer_decoder.hpp"
#include "tests/kit/deflated.hpp"

namespace vorn::daemon {
namespace {

const std::string kAnswer = R"({"model":"m-zip","usage":{"prompt_tokens":11,"completion_tokens":22}})";

using testkit::deflated;

// `{"model":"m-br","usage":{"prompt_tokens":11,"completion_tokens":22}}`,
// as the brotli tool writes it at quality 11.
const std::string kBrotliAnswer = {
    '\xa1', '\x18', '\x02', '\x80', '\x20', '\x20', '\x73', '\x4b', '\xfd', '\x19', '\x03', '\x44',
    '\x5a', '\x71', '\xb3', '\x33', '\x19', '\xda', '\x18', '\x30', '\x91', '\x03', '\xc7', '\xe6',
    '\x81', '\x1d', '\x80', '\x0e', '\x1e', '\x6c', '\xc0', '\x89', '\xa7', '\x59', '\x3a', '\x6d',
    '\x23', '\x02', '\x27', '\xd6', '\x29', '\x84', '\xb8', '\xf0', '\x26', '\xeb', '\x46', '\xfe',
    '\xbd', '\xfe', '\x1e', '\xae', '\x2a', '\xbc', '\x81', '\x66', '\x36', '\x03'};

// Values are trimmed and compared without regard to case, and identity in a list adds nothing. Two
// real codings give Other, whether they share one header or come in two, even when both are gzip.
TEST(ContentCoding, Table) {
  const std::vector<std::pair<HeaderList, ContentCoding>> cases = {
      {{}, ContentCoding::Identity},
      {{{"content-encoding", "identity"}}, ContentCoding::Identity},
      {{{"content-encoding", "gzip"}}, ContentCoding::Gzip},
      {{{"content-encoding", " GZip "}}, ContentCoding::Gzip},
      {{{"content-encoding", "x-gzip"}}, ContentCoding::Gzip},
      {{{"content-encoding", "deflate"}}, ContentCoding::Deflate},
      {{{"content-encoding", "br"}}, ContentCoding::Brotli},
      {{{"content-encoding", "identity, br"}}, ContentCoding::Brotli},
      {{{"content-encoding", "zstd"}}, ContentCoding::Other},
      {{{"content-encoding", "gzip, br"}}, ContentCoding::Other},
      {{{"content-encoding", "gzip"}, {"content-encoding", "gzip"}}, ContentCoding::Other},
      {{{"content-type", "gzip"}}, ContentCoding::Identity},
  };
  for (const auto& [headers, coding] : cases) {
    // The empty header list is a case too, so headers[0] is read only when there is one.
    EXPECT_EQ(content_coding(headers), coding) << (headers.empty() ? "" : headers[0].value);
  }
}

// One answer and the entry expected from it. Rows that leave out note expect none, meaning the
// usage was read.
struct Encoded {
  std::string name;
  ContentCoding coding;
  std::string body;
  std::size_t chunk = 0;  // 0: all at once
  std::string model;
  std::uint32_t in = 0;
  std::uint32_t out = 0;
  std::optional<std::string_view> note;  // why the usage was not read
};

// A gzip body of 200 MiB of zeros in 200 members of 1 MiB each, about 200
// KB on the wire.
std::string gzip_bomb() {
  // Compressed once and repeated, which works because gzip members may follow one another in a
  // single stream. The test itself never holds the 200 MiB.
  const std::string member = deflated(std::string(1024 * 1024, '\0'));
  std::string bomb;
  for (int i = 0; i < 200; ++i) bomb += member;
  return bomb;
}

// A compressed answer is read through a decoded copy; one that cannot be
// decoded leaves the defaults, breaks nothing, and its entry says why its
// usage was not read.
TEST(ActivityCapture, ReadsCompressedAnswers) {
  // Cuts the JSON after `"us`, inside the "usage" key, so the two-member case passes only if the
  // text of both members is joined.
  const std::string half = kAnswer.substr(0, 20);
  std::string broken = deflated(kAnswer);
  // Flips four bits of the middle byte and keeps the length, so the damage lies in the compressed
  // data and not in a missing end.
  broken[broken.size() / 2] ^= 0x55;
  // The input and output counts sit in different events, so both have to be gathered across the
  // stream.
  const std::string events = "data: {\"model\":\"m-sse\",\"usage\":{\"input_tokens\":4}}\n\ndata: {\"usage\":"
                             "{\"output_tokens\":9}}\n\ndata: [DONE]\n\n";
  // The second argument of deflated is zlib's window bits: 15 writes a zlib header and -15 raw
  // deflate. Both forms have to be read under the one name, deflate.
  const std::vector<Encoded> cases = {
      {"gzip", ContentCoding::Gzip, deflated(kAnswer), 0, "m-zip", 11, 22},
      {"gzip a byte at a time", ContentCoding::Gzip, deflated(kAnswer), 1, "m-zip", 11, 22},
      {"gzip event stream", ContentCoding::Gzip, deflated(events), 7, "m-sse", 4, 9},
      {"gzip of two members", ContentCoding::Gzip, deflated(half) + deflated(kAnswer.substr(20)), 0, "m-zip", 11, 22},
      {"deflate, zlib-wrapped", ContentCoding::Deflate, deflated(kAnswer, 15), 0, "m-zip", 11, 22},
      {"deflate, zlib-wrapped, a byte at a time", ContentCoding::Deflate, deflated(kAnswer, 15), 1, "m-zip", 11, 22},
      {"deflate, raw", ContentCoding::Deflate, deflated(kAnswer, -15), 1, "m-zip", 11, 22},
      {"brotli", ContentCoding::Brotli, kBrotliAnswer, 0, "m-br", 11, 22},
      {"brotli a byte at a time", ContentCoding::Brotli, kBrotliAnswer, 1, "m-br", 11, 22},
      {"gzip broken halfway", ContentCoding::Gzip, broken, 0, "hdr", 0, 0, kUsageDamaged},
      {"said to be gzip, but plain", ContentCoding::Gzip, kAnswer, 0, "hdr", 0, 0, kUsageDamaged},
      {"said to be brotli, but plain", ContentCoding::Brotli, kAnswer, 0, "hdr", 0, 0, kUsageDamaged},
      {"a coding not decoded here", ContentCoding::Other, kAnswer, 0, "hdr", 0, 0, kUsageNotDecoded},
      {"more than the decoding limit", ContentCoding::Gzip, gzip_bomb(), 16 * 1024, "hdr", 0, 0, kUsagePastLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = ActivityLog::create();
    {
      // The entry is recorded when the capture is destroyed, so this scope has to close before the
      // log is read. "hdr" is the model that stays if the body yields none.
      ActivityCapture capture({"hdr", "t", 0.0}, ActivityCapture::Clock::now(), 200, log, AnswerForm{c.coding});
      // A step of zero would never advance the loop, so 0 is turned into the whole body. The last
      // substr is shortened to what is left.
      const std::size_t step = c.chunk == 0 ? c.body.size() : c.chunk;
      for (std::size_t at = 0; at < c.body.size(); at += step) capture.on_chunk(std::string_view(c.body).substr(at, step));
    }
    const auto entry = log->recent(1).at(0);
    EXPECT_EQ(entry.model_used, c.model);
    EXPECT_EQ(entry.tokens_in, c.in);
    EXPECT_EQ(entry.tokens_out, c.out);
    EXPECT_EQ(entry.usage_note, c.note);
  }
}

// Decoders take their memory from one budget for all answers: past its cap
// a decoder stops and its answer's usage is not read; what a decoder held
// is free again once its answer is recorded.
TEST(ActivityCapture, DecodersShareOneBudget) {
  const std::vector<std::pair<ContentCoding, std::string>> bodies = {
      {ContentCoding::Gzip, deflated(kAnswer)},
      {ContentCoding::Brotli, kBrotliAnswer},
  };
  for (const auto& [coding, body] : bodies) {
    SCOPED_TRACE(coding == ContentCoding::Gzip ? "gzip" : "brotli");
    // Half a body leaves the decoder in mid-stream, still holding its memory when the budget is
    // read.
    const std::string_view start = std::string_view(body).substr(0, body.size() / 2);
    const std::string_view rest = std::string_view(body).substr(body.size() / 2);
    // What one answer's decoding holds, alone.
    std::size_t one = 0;
    {
      // 1 GiB, far more than one decoder needs, so the measurement is not capped. The null log is
      // enough here, as just the memory figure is wanted.
      auto unlimited = std::make_shared<DecoderBudget>(std::size_t{1} << 30);
      ActivityCapture alone({"hdr", "t", 0.0}, ActivityCapture::Clock::now(), 200, nullptr, AnswerForm{coding},
                            unlimited);
      alone.on_chunk(start);
      one = unlimited->in_use();
    }
    ASSERT_GT(one, 0u);
    // Room for one and a half decoders: if one held 40 KB, the cap would be 60 KB, and a second
    // would find 20 KB left while the first is alive.
    auto budget = std::make_shared<DecoderBudget>(one + one / 2);
    auto log = ActivityLog::create();
    {
      ActivityCapture first({"hdr", "t", 0.0}, ActivityCapture::Clock::now(), 200, log, AnswerForm{coding}, budget);
      first.on_chunk(start);
      {
        ActivityCapture second({"hdr", "t", 0.0}, ActivityCapture::Clock::now(), 200, log, AnswerForm{coding},
                               budget);
        second.on_chunk(start);
        // Chunks keep coming after the decoder has been refused memory, and must do no harm.
        second.on_chunk(rest);
      }
      // Back to exactly the first one's share: whatever the second did obtain was returned when it
      // ended.
      EXPECT_EQ(budget->in_use(), one);
      first.on_chunk(rest);
    }
    EXPECT_EQ(budget->in_use(), 0u);
    {
      // Runs on the same budget after both have ended, so it succeeds only if their memory can be
      // used again.
      ActivityCapture third({"hdr", "t", 0.0}, ActivityCapture::Clock::now(), 200, log, AnswerForm{coding}, budget);
      third.on_chunk(body);
    }
    // Recorded in turn: the second, the first, the third.
    const auto entries = log->recent(3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].model_used, "hdr") << "past the cap";
    EXPECT_EQ(entries[0].tokens_in, 0u);
    EXPECT_EQ(entries[0].usage_note, kUsageOverBudget);
    EXPECT_FALSE(entries[1].usage_note);
    EXPECT_EQ(entries[1].tokens_in, 11u);
    EXPECT_EQ(entries[2].tokens_in, 11u);
  }
}

// Decoding stops at the limit, whatever is still sent.
TEST(AnswerDecoder, StopsAtTheLimit) {
  const std::string bomb = gzip_bomb();
  auto decoder = AnswerDecoder::create(ContentCoding::Gzip);
  ASSERT_TRUE(decoder);
  std::size_t decoded = 0;
  std::size_t largest_piece = 0;
  // Keeps sizes and not the pieces, so the test does not gather the decoded output.
  const AnswerDecoder::Sink sink = [&](std::string_view piece) {
    decoded += piece.size();
    largest_piece = std::max(largest_piece, piece.size());
  };
  constexpr std::size_t kChunk = 16 * 1024;
  // Goes on feeding to the end of the body, well after the decoder has stopped.
  for (std::size_t at = 0; at < bomb.size(); at += kChunk) decoder->decode(std::string_view(bomb).substr(at, kChunk), sink);
  // Equal and not merely below: the output is cut at the limit itself, not at the piece before or
  // after it.
  EXPECT_EQ(decoded, AnswerDecoder::kLimit);
  EXPECT_TRUE(decoder->stopped());
  // At about a thousand to one, a 16 KiB chunk can unpack to some 16 MiB. It has to arrive in
  // pieces of at most 16 KiB, not as one large buffer.
  EXPECT_LE(largest_piece, 16u * 1024);
}

}  // namespace
}  // namespace vorn::daemon
