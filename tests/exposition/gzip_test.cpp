#include "exposition/gzip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "support/gunzip.h"

namespace exposition {
namespace {

// Text that compresses well behind bytes that do not, so that one piece of
// input can give zlib more output than fits its output buffer at once.
std::string MixedInput() {
  std::mt19937 random(23);
  std::string data;
  for (int i = 0; i < 256 * 1024; ++i) data += static_cast<char>(random());
  while (data.size() < 640 * 1024)
    data += "sentrova_triggers{camera=\"Cam" + std::to_string(data.size() % 97) + "\"} 1\n";
  return data;
}

// An input larger than zlib counts in one go is handed over in pieces;
// every way of cutting it gives one gzip stream of the whole input.
TEST(GzipTest, InputInPiecesInflatesToTheWholeInput) {
  const std::string data = MixedInput();
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{64 * 1024}, size_t{100000}, data.size() - 1, data.size(),
                             data.size() + 1, std::numeric_limits<size_t>::max()}) {
    const auto compressed = GzipInPieces(data, piece);
    ASSERT_TRUE(compressed.ok()) << piece << ": " << compressed.status().message();
    const auto inflated = testsupport::Gunzip(*compressed);
    ASSERT_TRUE(inflated.ok()) << piece << ": " << inflated.status().message();
    EXPECT_EQ(inflated->size(), data.size()) << piece;
    EXPECT_TRUE(*inflated == data) << piece;
  }
}

TEST(GzipTest, EmptyAndSmallInputs) {
  for (const std::string& data : {std::string(), std::string("a"), std::string(3, '\0')}) {
    for (const size_t piece : {size_t{1}, size_t{2}}) {
      const auto compressed = GzipInPieces(data, piece);
      ASSERT_TRUE(compressed.ok()) << compressed.status().message();
      const auto inflated = testsupport::Gunzip(*compressed);
      ASSERT_TRUE(inflated.ok()) << inflated.status().message();
      EXPECT_EQ(*inflated, data);
    }
    const auto whole = Gzip(data);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(testsupport::Gunzip(*whole).value(), data);
  }
}

// A large input is compressed in blocks on several cores: still one gzip
// stream of the whole input, whatever its size against the blocks, and
// about as small as compressed in one go, since each block is primed with
// the text before it (sample lines repeat across the blocks' seams).
TEST(GzipTest, LargeInputInBlocksInflatesToTheWholeInputAndCompressesAsWell) {
  const std::string mixed = MixedInput();
  std::string text;
  for (int i = 0; text.size() < (size_t{9} << 20); ++i) {
    text += "sentrova_ai_duration{camera=\"Cam" + std::to_string(100000 + i) + "\",type=\"alert\"} " +
            std::to_string(i % 900) + "\n";
  }
  const size_t mebibyte = size_t{1} << 20;
  for (const size_t size : {4 * mebibyte - 1, 4 * mebibyte, 4 * mebibyte + 1, 5 * mebibyte - 7, text.size()}) {
    std::string data = text.substr(0, size);
    data.replace(mebibyte - 100, mixed.size() / 4, mixed.substr(0, mixed.size() / 4));  // a block that hardly shrinks
    const auto compressed = Gzip(data);
    ASSERT_TRUE(compressed.ok()) << size << ": " << compressed.status().message();
    const auto inflated = testsupport::Gunzip(*compressed);
    ASSERT_TRUE(inflated.ok()) << size << ": " << inflated.status().message();
    EXPECT_TRUE(*inflated == data) << size;
    const auto inOneGo = GzipInPieces(data, data.size());
    ASSERT_TRUE(inOneGo.ok());
    EXPECT_LE(compressed->size(), inOneGo->size() + inOneGo->size() / 50) << size;
  }
}

}  // namespace
}  // namespace exposition
