#include "sentrova/chain_keywords.h"

#include <string>

#include <gtest/gtest.h>

namespace sentrova {
namespace {

// Whether `line` contains a text of `test`: what FindKeywords must say.
bool Contains(std::string_view line, ChainTest test) {
  for (const ChainKeyword& keyword : kChainKeywords) {
    if (keyword.test == test && line.find(keyword.text) != std::string_view::npos) return true;
  }
  return false;
}

void ExpectFoundAsBySearch(const std::string& line) {
  const LineKeywords found = FindKeywords(line);
  for (const ChainKeyword& keyword : kChainKeywords) {
    EXPECT_EQ(found[keyword.test], Contains(line, keyword.test))
        << "test of " << keyword.text << " in " << testing::PrintToString(line);
  }
}

TEST(FindKeywords, FindsEveryTextOfTheTableWhereverItStands) {
  // Every offset of a sixteen-byte piece, and the text at the line's end.
  for (const ChainKeyword& keyword : kChainKeywords) {
    for (size_t before = 0; before <= 17; ++before) {
      for (const std::string& after : {std::string(), std::string(" 42ms")}) {
        const std::string line = std::string(before, 'x') + std::string(keyword.text) + after;
        EXPECT_TRUE(FindKeywords(line)[keyword.test]) << testing::PrintToString(line);
        ExpectFoundAsBySearch(line);
      }
    }
  }
}

TEST(FindKeywords, FindsNothingInLinesWithoutTheTexts) {
  for (const std::string line : {"", "A", "AI", "0 7/14/2023 3:00:00.000 PM\tCam1\tRecording started",
                                 "Deepstack: server error", "Delete:3 items", "Motion", "AI : error", "Signal :"}) {
    ExpectFoundAsBySearch(line);
  }
  // A text cut short by the end of the line, at every length.
  for (const ChainKeyword& keyword : kChainKeywords) {
    for (size_t length = 1; length < keyword.text.size(); ++length) {
      ExpectFoundAsBySearch("0 7/14/2023 " + std::string(keyword.text.substr(0, length)));
    }
  }
}

}  // namespace
}  // namespace sentrova
