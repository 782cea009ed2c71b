/*
 * Works out how an answer's body is compressed and decodes gzip, deflate or brotli as its bytes
 * arrive. AnswerDecoder::decode drives the work: it asks a library-specific decode_some for one
 * piece at a time, passes that to the sink and counts it toward the limit. With a budget, zlib and
 * brotli take their memory through AnswerDecoder::allocate and release, so decoders sharing that
 * budget share one cap. A refused block marks the decoder starved, and the library's own failure
 * result then stops it.
 */
#include "daemon/proxy/answer_decoder.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <brotli/decode.h>
#include <zlib.h>

#include "core/ascii.hpp"

namespace vorn::daemon {
namespace {

// How much is decoded between two hand-overs to the sink.
constexpr std::size_t kPieceSize = 16 * 1024;

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Room before each block for its size, keeping the block aligned for any
// type.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

// gzip, or deflate in its zlib wrapping or (as some servers send it) raw.
class ZlibDecoder final : public AnswerDecoder {
 public:
  ZlibDecoder(bool gzip, DecoderBudget* budget) : AnswerDecoder(budget), gzip_(gzip) {
    if (budget_) {
      stream_.zalloc = [](voidpf decoder, uInt items, uInt size) {
        // Widened before multiplying, since the product of two uInt values could wrap and reserve
        // too little.
        return static_cast<voidpf>(allocate(decoder, std::size_t{items} * size));
      };
      stream_.zfree = [](voidpf decoder, voidpf block) { release(decoder, block); };
      // Converted to the base type before it becomes a void pointer, because allocate and release
      // cast it back to exactly that type.
      stream_.opaque = static_cast<AnswerDecoder*>(this);
    }
    // For zlib, 15 is the largest window and adding 16 selects the gzip wrapping. Deflate starts
    // later, once its first two bytes are known.
    if (gzip_) start(15 + 16);
  }
  ~ZlibDecoder() override {
    // inflateEnd hands zlib's blocks back through release, which still works here because the base
    // class and its budget pointer outlive this destructor body.
    if (started_) inflateEnd(&stream_);
  }
  // A copy would share zlib's state, and its opaque pointer and head_left_ would still point into
  // the original.
  ZlibDecoder(const ZlibDecoder&) = delete;
  ZlibDecoder& operator=(const ZlibDecoder&) = delete;

 protected:
  std::size_t decode_some(std::string_view& encoded, char* out, std::size_t room) override {
    if (!started_ && !start_deflate(encoded)) return 0;
    std::size_t written = 0;
    while (written == 0 && !stopped_ && !ended_) {
      // The two bytes start_deflate took out of the input must reach zlib before whatever follows
      // them.
      std::string_view& input = head_left_.empty() ? encoded : head_left_;
      if (input.empty() && !output_pending_) break;
      // zlib counts input in a uInt, so a longer view is offered in parts.
      const uInt offered = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
      stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
      stream_.avail_in = offered;
      stream_.next_out = reinterpret_cast<Bytef*>(out);
      stream_.avail_out = static_cast<uInt>(room);
      const int result = inflate(&stream_, Z_NO_FLUSH);
      input.remove_prefix(offered - stream_.avail_in);
      written = room - stream_.avail_out;
      // A full output buffer may mean zlib holds more, so the next call must run even without
      // input.
      output_pending_ = stream_.avail_out == 0;
      if (result == Z_STREAM_END) {
        // A gzip body may hold several members, one after the other.
        if (gzip_) {
          inflateReset(&stream_);
        } else {
          ended_ = true;
        }
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        stopped_ = true;
      } else if (written == 0 && offered == stream_.avail_in) {
        break;  // nothing more without more input
      }
    }
    return written;
  }

 private:
  void start(int window_bits) {
    if (inflateInit2(&stream_, window_bits) != Z_OK) {
      stopped_ = true;
      return;
    }
    started_ = true;
  }

  // Deflate's wrapping shows in its first two bytes: a zlib header names
  // the deflate method and is a multiple of 31.
  bool start_deflate(std::string_view& encoded) {
    // The head may arrive split over two calls, so head_read_ remembers how much of it is here;
    // until both bytes are, nothing is decoded.
    const std::size_t taken = std::min(head_.size() - head_read_, encoded.size());
    std::copy_n(encoded.data(), taken, head_.data() + head_read_);
    head_read_ += taken;
    encoded.remove_prefix(taken);
    if (head_read_ < head_.size()) return false;
    const auto cmf = static_cast<unsigned char>(head_[0]);
    const auto flg = static_cast<unsigned char>(head_[1]);
    // For example 0x78 0x9C: the low four bits of 0x78 are 8, and 120 * 256 + 156 = 30876 = 31 *
    // 996, so it is zlib-wrapped. Otherwise the negative window size tells zlib to expect raw
    // deflate.
    const bool zlib_wrapped = (cmf & 0x0F) == 8 && (cmf * 256 + flg) % 31 == 0;
    start(zlib_wrapped ? 15 : -15);
    head_left_ = std::string_view(head_.data(), head_.size());
    return started_;
  }

  z_stream stream_{};
  bool gzip_;
  bool started_ = false;
  bool output_pending_ = false;
  std::array<char, 2> head_{};
  std::size_t head_read_ = 0;
  std::string_view head_left_;  // the head's bytes still to inflate
};

class BrotliDecoder final : public AnswerDecoder {
 public:
  explicit BrotliDecoder(DecoderBudget* budget)
      : AnswerDecoder(budget),
        state_(budget_ ? BrotliDecoderCreateInstance(allocate, release, static_cast<AnswerDecoder*>(this))
                       : BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {
    // Stopping here keeps decode from ever handing a null state to the library.
    if (!state_) stopped_ = true;
  }

 protected:
  std::size_t decode_some(std::string_view& encoded, char* out, std::size_t room) override {
    std::size_t written = 0;
    while (written == 0 && !stopped_ && !ended_) {
      // Brotli can hold finished output after its input is used up, so empty input alone does not
      // end the loop.
      if (encoded.empty() && !BrotliDecoderHasMoreOutput(state_.get())) break;
      std::size_t available_in = encoded.size();
      const auto* next_in = reinterpret_cast<const std::uint8_t*>(encoded.data());
      std::size_t available_out = room;
      auto* next_out = reinterpret_cast<std::uint8_t*>(out);
      const BrotliDecoderResult result =
          BrotliDecoderDecompressStream(state_.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
      encoded.remove_prefix(encoded.size() - available_in);
      written = room - available_out;
      if (result == BROTLI_DECODER_RESULT_SUCCESS) {
        ended_ = true;
      } else if (result == BROTLI_DECODER_RESULT_ERROR) {
        stopped_ = true;
      } else if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
        break;
      }
    }
    return written;
  }

 private:
  struct Destroy {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
  };
  // Destroyed before the base class part, so brotli can still release its blocks to the budget.
  std::unique_ptr<BrotliDecoderState, Destroy> state_;
};

}  // namespace

// Codings are counted across repeated header lines and comma-separated lists. "identity, gzip"
// counts one and gives Gzip; "gzip, br" counts two and gives Other.
ContentCoding content_coding(const HeaderList& headers) {
  std::string coding;
  int codings = 0;
  for (const auto& h : headers) {
    if (h.name != "content-encoding") continue;
    std::string_view list = h.value;
    while (!list.empty()) {
      const std::size_t comma = std::min(list.find(','), list.size());
      const std::string name = core::ascii_lower(trim_spaces(list.substr(0, comma)));
      list.remove_prefix(std::min(comma + 1, list.size()));
      if (name.empty() || name == "identity") continue;
      coding = name;
      ++codings;
    }
  }
  if (codings == 0) return ContentCoding::Identity;
  if (codings > 1) return ContentCoding::Other;
  if (coding == "gzip" || coding == "x-gzip") return ContentCoding::Gzip;
  if (coding == "deflate") return ContentCoding::Deflate;
  if (coding == "br") return ContentCoding::Brotli;
  return ContentCoding::Other;
}

void* DecoderBudget::allocate(std::size_t size) {
  if (size > cap_) return nullptr;
  const std::size_t block = kBlockHeader + size;
  std::size_t held = in_use_.load();
  do {
    // Reserves before allocating, so threads cannot pass the cap together; a failed exchange
    // reloads held and checks again. With a cap of 100, 50 held and a block of 56, only 50 are
    // left and the request is refused.
    if (held > cap_ || block > cap_ - held) return nullptr;
  } while (!in_use_.compare_exchange_weak(held, held + block));
  auto* start = static_cast<unsigned char*>(std::malloc(block));
  if (!start) {
    in_use_.fetch_sub(block);
    return nullptr;
  }
  // The stored size includes the header, so release subtracts exactly what was reserved.
  std::memcpy(start, &block, sizeof block);
  return start + kBlockHeader;
}

void DecoderBudget::release(void* block) {
  if (!block) return;
  unsigned char* start = static_cast<unsigned char*>(block) - kBlockHeader;
  std::size_t size = 0;
  std::memcpy(&size, start, sizeof size);
  in_use_.fetch_sub(size);
  std::free(start);
}

void* AnswerDecoder::allocate(void* decoder, std::size_t size) {
  auto* self = static_cast<AnswerDecoder*>(decoder);
  void* block = self->budget_->allocate(size);
  if (!block) self->starved_ = true;
  return block;
}

void AnswerDecoder::release(void* decoder, void* block) { static_cast<AnswerDecoder*>(decoder)->budget_->release(block); }

std::unique_ptr<AnswerDecoder> AnswerDecoder::create(ContentCoding coding, DecoderBudget* budget) {
  switch (coding) {
    case ContentCoding::Gzip: return std::make_unique<ZlibDecoder>(true, budget);
    case ContentCoding::Deflate: return std::make_unique<ZlibDecoder>(false, budget);
    case ContentCoding::Brotli: return std::make_unique<BrotliDecoder>(budget);
    // ActivityCapture reads a body without a decoder as it stands, unless its coding is Other.
    default: return nullptr;
  }
}

void AnswerDecoder::decode(std::string_view encoded, const Sink& sink) {
  std::array<char, kPieceSize> piece;
  while (!stopped_ && !ended_) {
    // Near the limit the piece shrinks, so the total cannot exceed kLimit: with 10 bytes left,
    // room is 10.
    const std::size_t room = std::min(piece.size(), kLimit - decoded_);
    const std::size_t written = decode_some(encoded, piece.data(), room);
    decoded_ += written;
    // The view points into a local buffer that the next round overwrites, so the sink must use or
    // copy it before returning.
    if (written > 0) sink(std::string_view(piece.data(), written));
    if (decoded_ >= kLimit) stopped_ = true;
    if (written == 0) return;
  }
}

}  // namespace vorn::daemon
