#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "daemon/http/http_types.hpp"

namespace vorn::daemon {

// How an answer's body is encoded, from its content-encoding header lines.
enum class ContentCoding {
  Identity,  // none, or only "identity"
  Gzip,
  Deflate,
  Brotli,
  Other,  // a coding not decoded here, or more than one
};

ContentCoding content_coding(const HeaderList& headers);

// The memory that decoders hold at once, however many answers they decode,
// and its cap. Safe from any thread.
class DecoderBudget {
 public:
  explicit DecoderBudget(std::size_t cap) : cap_(cap) {}
  DecoderBudget(const DecoderBudget&) = delete;
  DecoderBudget& operator=(const DecoderBudget&) = delete;

  // A block of `size` bytes, aligned for any type; null when it would take
  // the memory held past the cap.
  void* allocate(std::size_t size);
  // Gives back a block of `allocate`; null is let be.
  void release(void* block);

  std::size_t in_use() const { return in_use_.load(); }

 private:
  const std::size_t cap_;
  std::atomic<std::size_t> in_use_{0};
};

// Decodes a copy of a compressed answer's body as it passes, for reading
// only. Decoding stops for good at a fault in the data, once `kLimit`
// bytes have come out (a body that decodes to more, a bomb, costs no more
// time than that), or when the decoder needs memory its budget does not
// have.
class AnswerDecoder {
 public:
  static constexpr std::size_t kLimit = 64 * 1024 * 1024;
  using Sink = std::function<void(std::string_view)>;

  // A decoder for Gzip, Deflate or Brotli; none for the others. Its memory
  // comes from `budget`, which must outlive it, when one is given.
  static std::unique_ptr<AnswerDecoder> create(ContentCoding coding, DecoderBudget* budget = nullptr);
  virtual ~AnswerDecoder() = default;

  // Hands what the next encoded bytes decode to, piece by piece, to `sink`.
  void decode(std::string_view encoded, const Sink& sink);
  // Whether decoding stopped before the data's end: a fault, the limit, or
  // the budget.
  bool stopped() const { return stopped_; }
  // Whether the budget refused the decoder memory it needed.
  bool starved() const { return starved_; }
  // Whether decoding stopped at `kLimit`.
  bool at_limit() const { return decoded_ >= kLimit; }

 protected:
  explicit AnswerDecoder(DecoderBudget* budget) : budget_(budget) {}

  // The allocation functions handed to the decoding library, with the
  // decoder as their opaque pointer.
  static void* allocate(void* decoder, std::size_t size);
  static void release(void* decoder, void* block);

  // Decodes as much of `encoded` as it can into `out`; returns the bytes
  // written and drops what it read from `encoded`. Sets `stopped_` on a
  // fault; `ended_` once the data's end is read.
  virtual std::size_t decode_some(std::string_view& encoded, char* out, std::size_t room) = 0;

  DecoderBudget* const budget_;  // none: the library's own allocation
  bool stopped_ = false;
  bool ended_ = false;

 private:
  std::size_t decoded_ = 0;
  bool starved_ = false;
};

}  // namespace vorn::daemon
