#include "sentrova/chain_keywords.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

#include "sentrova/bytes.h"

namespace sentrova {
namespace {

constexpr size_t kKeywordCount = std::size(kChainKeywords);

constexpr unsigned char ByteOf(const ChainKeyword& keyword, size_t i) {
  return static_cast<unsigned char>(keyword.text[i]);
}

// The smallest and the largest first byte of the texts: a text may begin
// only at a byte in between.
constexpr unsigned char kFirstLow = [] {
  unsigned char low = 0xFF;
  for (const ChainKeyword& keyword : kChainKeywords) low = ByteOf(keyword, 0) < low ? ByteOf(keyword, 0) : low;
  return low;
}();
constexpr unsigned char kFirstHigh = [] {
  unsigned char high = 0;
  for (const ChainKeyword& keyword : kChainKeywords) high = ByteOf(keyword, 0) > high ? ByteOf(keyword, 0) : high;
  return high;
}();

// The second bytes of the texts, each once: a text may begin only where
// one of them follows.
struct SecondBytes {
  std::array<unsigned char, kKeywordCount> bytes{};
  size_t count = 0;
};
constexpr SecondBytes kSecondBytes = [] {
  SecondBytes second;
  for (const ChainKeyword& keyword : kChainKeywords) {
    bool known = false;
    for (size_t k = 0; k < second.count; ++k) known = known || second.bytes[k] == ByteOf(keyword, 1);
    if (!known) second.bytes[second.count++] = ByteOf(keyword, 1);
  }
  return second;
}();
// A zero byte ends a short line's padded copy (FindKeywords): it must be
// no second byte, so that no text is taken to begin at the line's last
// byte.
static_assert([] {
  for (size_t k = 0; k < kSecondBytes.count; ++k) {
    if (kSecondBytes.bytes[k] == 0) return false;
  }
  return kFirstLow > 0;
}());

// A text with its first eight bytes (or fewer, for a shorter text) as one
// number and the mask of those bytes: one comparison with the line's next
// eight bytes settles most candidates.
struct Keyword {
  uint64_t head;
  uint64_t headMask;
  const char* text;
  uint32_t size;
  ChainTest test;
};

constexpr Keyword KeywordOf(const ChainKeyword& keyword) {
  Keyword made{0, 0, keyword.text.data(), static_cast<uint32_t>(keyword.text.size()), keyword.test};
  for (size_t i = 0; i < 8 && i < keyword.text.size(); ++i) {
    made.head |= uint64_t{ByteOf(keyword, i)} << (8 * i);
    made.headMask |= uint64_t{0xFF} << (8 * i);
  }
  return made;
}

// The texts ordered by their first byte: those that begin with byte b are
// texts[k] for k from start[b] up to start[b + 1].
struct ByFirstByte {
  std::array<uint8_t, 257> start;
  std::array<Keyword, kKeywordCount> texts;
};
constexpr ByFirstByte kByFirstByte = [] {
  static_assert(kKeywordCount < 256);
  ByFirstByte groups{};
  uint8_t next = 0;
  for (int byte = 0; byte < 256; ++byte) {
    groups.start[byte] = next;
    for (const ChainKeyword& keyword : kChainKeywords) {
      if (ByteOf(keyword, 0) == byte) groups.texts[next++] = KeywordOf(keyword);
    }
  }
  groups.start[256] = next;
  return groups;
}();

// Records every text that begins at i; the caller has made sure that a
// byte follows it. With eight bytes left in the line, their heads are
// compared first, with the line's eight bytes read once.
inline void NoteKeywordsAt(std::string_view line, size_t i, LineKeywords& found) {
  const char* const at = line.data() + i;
  const auto first = static_cast<unsigned char>(*at);
  const size_t left = line.size() - i;
  const uint64_t head = left >= 8 ? Load<uint64_t>(at) : 0;
  for (size_t k = kByFirstByte.start[first]; k < kByFirstByte.start[first + 1]; ++k) {
    const Keyword& keyword = kByFirstByte.texts[k];
    if (left >= 8 && (head & keyword.headMask) != keyword.head) continue;
    if (keyword.size <= left && SameBytes(at, keyword.text, keyword.size)) found.Set(keyword.test, i);
  }
}

// Bit i set where a text may begin at at[i]: its byte in the range of the
// first bytes and the byte after it a second byte. Reads at[0] to at[16].
inline uint32_t PossibleStarts(const char* at) {
  const Bytes16 first = LoadPiece(at), second = LoadPiece(at + 1);
  const auto inRange = static_cast<Bytes16>(first - kFirstLow <= static_cast<unsigned char>(kFirstHigh - kFirstLow));
  Bytes16 follows{};
  [&]<size_t... k>(std::index_sequence<k...>) {
    ((follows |= static_cast<Bytes16>(second == kSecondBytes.bytes[k])), ...);
  }
  (std::make_index_sequence<kSecondBytes.count>{});
  const Bytes16 starts = inRange & follows;
  return AnyOf(starts) ? BitsOf(starts) : 0;
}

// Most pieces have no possible start: the texts are compared out of line.
[[gnu::noinline]] void NoteStarts(std::string_view line, size_t base, uint32_t starts, LineKeywords& found) {
  for (; starts != 0; starts &= starts - 1) {
    NoteKeywordsAt(line, base + static_cast<size_t>(std::countr_zero(starts)), found);
  }
}

}  // namespace

// A text may begin at i only with a byte at i + 1: the line's pairs of
// bytes are taken sixteen at a time, the last sixteen overlapping those
// before, so that no byte past the line is read.
LineKeywords FindKeywords(std::string_view line) {
  LineKeywords found;
  const size_t n = line.size();
  constexpr size_t kPiece = 16 + 1;  // bytes read for sixteen pairs
  if (n < kPiece) {
    // Too short for a piece: a copy padded with zero bytes, which neither
    // begin a text nor follow its first byte.
    if (n < 2) return found;
    char padded[kPiece] = {};
    std::memcpy(padded, line.data(), n);
    if (const uint32_t starts = PossibleStarts(padded); starts != 0) NoteStarts(line, 0, starts, found);
    return found;
  }
  size_t base = 0;
  for (; base + kPiece <= n; base += 16) {
    if (const uint32_t starts = PossibleStarts(line.data() + base); starts != 0) NoteStarts(line, base, starts, found);
  }
  if (base + 1 < n) {
    const size_t last = n - kPiece;  // the pairs before base were looked at
    const uint32_t starts = PossibleStarts(line.data() + last) >> (base - last) << (base - last);
    if (starts != 0) NoteStarts(line, last, starts, found);
  }
  return found;
}

}  // namespace sentrova
