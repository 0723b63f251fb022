#include "sentrova/utf8_repair.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sentrova {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(RepairUtf8, LeavesWellFormedTextAlone) {
  const std::vector<std::string> texts = {
      "", "Cam1 AI: person:87% 153ms", "Caf\xC3\xA9 \xE5\x8C\x97 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
      "\xED\x9F\xBF\xEE\x80\x80",  // U+D7FF and U+E000, either side of the surrogates
      std::string("nul\0inside", 10)};
  for (const std::string& text : texts) {
    EXPECT_EQ(RepairUtf8(text), text);
  }
}

struct RepairCase {
  std::string input;
  std::string repaired;
};

TEST(RepairUtf8, ReplacesEachMaximalIllFormedSubpartByOneReplacementCharacter) {
  const std::string r = kFffd;
  const RepairCase cases[] = {
      // The Unicode Standard's own example of substitution of maximal subparts.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
      {"\x80", r},          // lone continuation byte
      {"\xC0\xAF", r + r},  // overlong lead bytes are never valid
      {"\xC1\xBF", r + r},
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate U+D800
      {"\xF0\x80\x80\x80", r + r + r + r},  // overlong four-byte form
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xF5\x80", r + r},
      {"\xFF", r},
      {"Cam\xE2\x82", "Cam" + r},                    // cut off at the end
      {"Cam\xF0\x9F\x98 x", "Cam" + r + " x"},       // three of four bytes
      {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},  // a broken sequence before a whole one
      {"\xC3\xA9\xC3", "\xC3\xA9" + r},
  };
  for (const RepairCase& c : cases) {
    EXPECT_EQ(RepairUtf8(c.input), c.repaired) << testing::PrintToString(c.input);
  }
}

}  // namespace
}  // namespace sentrova
