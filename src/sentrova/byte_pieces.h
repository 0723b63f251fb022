#pragma once
// Sixteen bytes of a line compared at once, for the walks that every line
// goes through (the keyword walk, the white-space normalisation). Plain
// vector extensions, which the compilers turn into single SSE2
// instructions on x86-64, and no read outside the bytes given.

#include <bit>
#include <cstdint>
#include <cstring>

namespace sentrova {

using Bytes16 = unsigned char __attribute__((vector_size(16)));

// The sixteen bytes at `at`.
inline Bytes16 LoadPiece(const char* at) {
  Bytes16 piece;
  std::memcpy(&piece, at, sizeof piece);
  return piece;
}

inline void StorePiece(char* at, Bytes16 piece) { std::memcpy(at, &piece, sizeof piece); }

// Bit i set where byte i of `bits` (all ones or all zeros, as comparisons
// give them) is all ones: the top bit of each byte gathered as a byte mask
// instruction would, in plain arithmetic.
inline uint32_t BitsOf(Bytes16 bits) {
  static_assert(std::endian::native == std::endian::little, "byte i of a piece is bits 8i to 8i+7 of its halves");
  uint64_t halves[2];
  std::memcpy(halves, &bits, sizeof halves);
  constexpr uint64_t kTopBits = 0x8080808080808080ull, kGather = 0x0002040810204081ull;
  return static_cast<uint32_t>(((halves[0] & kTopBits) * kGather) >> 56) |
         static_cast<uint32_t>(((halves[1] & kTopBits) * kGather) >> 56) << 8;
}

// Whether any byte of `bits` is not zero.
inline bool AnyOf(Bytes16 bits) {
  uint64_t halves[2];
  std::memcpy(halves, &bits, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace sentrova
