/*
 * Mixes the input eight bytes at a time into four 64-bit words of state, adds a last block holding
 * the leftover bytes and the length, and folds the state into one word after three more rounds.
 * Words are assembled in little-endian order, so the result does not depend on the machine.
 */
#include "core/siphash.hpp"

#include <bit>
#include <cstring>

namespace vorn::core {
namespace {

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t m = 0;
  for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
  return m;
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
  // The keys are zero, so the initial state is the constants alone.
  SipState s;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le64(p + i));

  unsigned char tail[8] = {};
  std::memcpy(tail, p + whole, n - whole);
  // The low byte of the length takes the top place, which at most seven leftover bytes leave free:
  // 11 bytes give whole = 8, three bytes in the tail and tail[7] = 11.
  tail[7] = static_cast<unsigned char>(n);
  s.compress(load_le64(tail));

  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace vorn::core
