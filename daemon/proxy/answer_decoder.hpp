#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "daemon/http_types.hpp"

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

// Decodes a copy of a compressed answer's body as it passes, for reading
// only. Decoding stops for good at a fault in the data, or once `kLimit`
// bytes have come out: a body that decodes to more (a bomb) costs no more
// memory or time than that.
class AnswerDecoder {
 public:
  static constexpr std::size_t kLimit = 64 * 1024 * 1024;
  using Sink = std::function<void(std::string_view)>;

  // A decoder for Gzip, Deflate or Brotli; none for the others.
  static std::unique_ptr<AnswerDecoder> create(ContentCoding coding);
  virtual ~AnswerDecoder() = default;

  // Hands what the next encoded bytes decode to, piece by piece, to `sink`.
  void decode(std::string_view encoded, const Sink& sink);
  // Whether decoding stopped before the data's end: a fault, or the limit.
  bool stopped() const { return stopped_; }

 protected:
  // Decodes as much of `encoded` as it can into `out`; returns the bytes
  // written and drops what it read from `encoded`. Sets `stopped_` on a
  // fault; `ended_` once the data's end is read.
  virtual std::size_t decode_some(std::string_view& encoded, char* out, std::size_t room) = 0;

  bool stopped_ = false;
  bool ended_ = false;

 private:
  std::size_t decoded_ = 0;
};

}  // namespace vorn::daemon
