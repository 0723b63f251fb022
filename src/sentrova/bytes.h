#pragma once
// The small comparisons that every line goes through, inlined: sixteen
// bytes at once for the walks over a line (the keyword walk, the
// white-space normalisation), and texts compared and hashed a word at a
// time for the tables. A call of memcmp or of the library's hash costs more
// than these few loads on the short texts of a log line. Plain vector
// extensions, which the compilers turn into single SSE2 instructions on
// x86-64, and no read outside the bytes given: a last word overlaps the one
// before it instead of reading past the end.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

template <typename Word>
Word Load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether the `size` bytes at `a` and at `b` are the same.
inline bool SameBytes(const char* a, const char* b, size_t size) {
  if (size > 64) return std::memcmp(a, b, size) == 0;  // long texts: the library's wide loop
  if (size >= 8) {
    uint64_t differ = Load<uint64_t>(a + size - 8) ^ Load<uint64_t>(b + size - 8);
    for (size_t at = 0; at + 8 < size; at += 8) differ |= Load<uint64_t>(a + at) ^ Load<uint64_t>(b + at);
    return differ == 0;
  }
  if (size >= 4) {
    return ((Load<uint32_t>(a) ^ Load<uint32_t>(b)) | (Load<uint32_t>(a + size - 4) ^ Load<uint32_t>(b + size - 4))) ==
           0;
  }
  if (size >= 2) {
    return ((Load<uint16_t>(a) ^ Load<uint16_t>(b)) | (Load<uint16_t>(a + size - 2) ^ Load<uint16_t>(b + size - 2))) ==
           0;
  }
  return size == 0 || *a == *b;
}

// The same for two texts; copies of one shared text are the same at once.
inline bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.data() == b.data() || SameBytes(a.data(), b.data(), a.size()));
}

// A hash of `text` for the tables keyed by log texts: each word multiplied
// in and folded, the length mixed in; every byte counts.
inline size_t HashText(std::string_view text) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const char* const at = text.data();
  const size_t size = text.size();
  uint64_t h = size * kMultiplier;
  const auto mix = [&h](uint64_t word) {
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  };
  if (size >= 8) {
    for (size_t i = 0; i + 8 < size; i += 8) mix(Load<uint64_t>(at + i));
    mix(Load<uint64_t>(at + size - 8));
  } else if (size >= 4) {
    mix(uint64_t{Load<uint32_t>(at)} << 32 | Load<uint32_t>(at + size - 4));
  } else if (size > 0) {
    mix(uint64_t{static_cast<unsigned char>(at[0])} << 16 | uint64_t{static_cast<unsigned char>(at[size / 2])} << 8 |
        static_cast<unsigned char>(at[size - 1]));
  }
  return static_cast<size_t>(h ^ (h >> 32));
}

}  // namespace sentrova
