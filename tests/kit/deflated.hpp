#pragma once

// Compressed bodies for tests of the answers a daemon reads.

#include <zlib.h>

#include <string>
#include <string_view>

namespace vorn::testkit {

// `text` deflated with zlib's window bits: 15 + 16 for gzip (the default),
// 15 for the zlib wrapping, -15 for raw deflate. Empty if zlib refuses.
inline std::string deflated(std::string_view text, int window_bits = 15 + 16) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(done ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

}  // namespace vorn::testkit
