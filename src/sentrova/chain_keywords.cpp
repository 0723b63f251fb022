#include "sentrova/chain_keywords.h"

#include <bit>
#include <cstring>
#include <iterator>

namespace sentrova {
namespace {

constexpr size_t kKeywordCount = std::size(kChainKeywords);

constexpr unsigned char FirstByte(const ChainKeyword& keyword) { return static_cast<unsigned char>(keyword.text[0]); }

// The smallest and the largest first byte of the texts: the walk looks
// closer only at bytes in between.
constexpr unsigned char kFirstLow = [] {
  unsigned char low = 0xFF;
  for (const ChainKeyword& keyword : kChainKeywords) low = FirstByte(keyword) < low ? FirstByte(keyword) : low;
  return low;
}();
constexpr unsigned char kFirstHigh = [] {
  unsigned char high = 0;
  for (const ChainKeyword& keyword : kChainKeywords) high = FirstByte(keyword) > high ? FirstByte(keyword) : high;
  return high;
}();

// Whether a byte is the second byte of some text: a cheap filter before
// the texts are compared.
constexpr std::array<bool, 256> kSecondBytes = [] {
  std::array<bool, 256> second{};
  for (const ChainKeyword& keyword : kChainKeywords) second[static_cast<unsigned char>(keyword.text[1])] = true;
  return second;
}();

// The texts grouped by their first byte: those that begin with byte b are
// kChainKeywords[order[k]] for k from start[b] up to start[b + 1].
struct ByFirstByte {
  std::array<uint8_t, 257> start;
  std::array<uint8_t, kKeywordCount> order;
};
constexpr ByFirstByte kByFirstByte = [] {
  static_assert(kKeywordCount < 256);
  ByFirstByte groups{};
  uint8_t next = 0;
  for (int byte = 0; byte < 256; ++byte) {
    groups.start[byte] = next;
    for (uint8_t k = 0; k < kKeywordCount; ++k) {
      if (FirstByte(kChainKeywords[k]) == byte) groups.order[next++] = k;
    }
  }
  groups.start[256] = next;
  return groups;
}();

// Records every text that begins at i; the caller has made sure that a
// byte follows it. The second bytes are compared before the rest.
void NoteKeywordsAt(std::string_view line, size_t i, LineKeywords& found) {
  const unsigned char first = static_cast<unsigned char>(line[i]);
  const char second = line[i + 1];
  const size_t left = line.size() - i;
  for (size_t k = kByFirstByte.start[first]; k < kByFirstByte.start[first + 1]; ++k) {
    const ChainKeyword& keyword = kChainKeywords[kByFirstByte.order[k]];
    if (keyword.text[1] == second && keyword.text.size() <= left &&
        std::memcmp(line.data() + i + 2, keyword.text.data() + 2, keyword.text.size() - 2) == 0) {
      found.Set(keyword.test);
    }
  }
}

// Sixteen bytes of a line, compared at once (SSE2 on x86-64, where the
// compilers turn these vector extensions into single instructions).
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// All ones in each byte of `piece` that may begin a text; zero in the
// others.
inline Bytes16 PossibleStarts(Bytes16 piece) {
  return static_cast<Bytes16>(piece - kFirstLow <= static_cast<unsigned char>(kFirstHigh - kFirstLow));
}

}  // namespace

// The line is taken sixteen bytes at a time; only the bytes in the range
// of the texts' first bytes are looked at.
LineKeywords FindKeywords(std::string_view line) {
  static_assert(std::endian::native == std::endian::little, "byte i of a piece is bits 8i to 8i+7 of its halves");
  LineKeywords found;
  const size_t n = line.size();
  for (size_t base = 0; base < n; base += 16) {
    Bytes16 piece{};
    if (n - base >= 16) {
      std::memcpy(&piece, line.data() + base, sizeof piece);
    } else {
      for (size_t i = base; i < n; ++i) piece[i - base] = static_cast<unsigned char>(line[i]);
    }
    const Bytes16 starts = PossibleStarts(piece);
    uint64_t halves[2];
    std::memcpy(halves, &starts, sizeof halves);
    if ((halves[0] | halves[1]) == 0) continue;
    for (int half = 0; half < 2; ++half) {
      for (uint64_t bits = halves[half] & 0x8080808080808080ull; bits != 0; bits &= bits - 1) {
        const size_t i = base + 8 * half + static_cast<size_t>(std::countr_zero(bits)) / 8;
        // The zero bytes past the end may pass the range test; i + 1 < n
        // leaves them out.
        if (i + 1 < n && kSecondBytes[static_cast<unsigned char>(line[i + 1])]) NoteKeywordsAt(line, i, found);
      }
    }
  }
  return found;
}

}  // namespace sentrova
