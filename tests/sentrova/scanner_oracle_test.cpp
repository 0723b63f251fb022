// The scanners' oracle on every seed of the differential fuzz targets that
// the repository holds, so that a plain build holds each scanner to its
// pattern and to its bound in the line's length on the cases found worth
// keeping (the long_* seeds are made to cost a scanner the most).

#include "sentrova/scanner_oracle.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "sentrova/compiled_patterns.h"
#include "sentrova/line_scanners.h"

namespace sentrova::oracle {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ScannerOracle, HoldsOnEveryCheckedInSeedOfTheFuzzTargets) {
  const struct {
    const char* target;
    common::Status (*check)(std::string_view);
  } targets[] = {{"fuzz_line_patterns", CheckRawLineScanners}, {"fuzz_ai_pattern", CheckAiScanners}};
  for (const auto& target : targets) {
    const std::filesystem::path folder = std::filesystem::path(SENTROVA_SOURCE_DIR) / "fuzz" / "corpus" / target.target;
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      ++seeds;
      const common::Status status = target.check(AsLogLine(ReadFile(entry.path())));
      EXPECT_TRUE(status.ok()) << entry.path().string() << ": " << status.message();
    }
    EXPECT_GT(seeds, 0) << folder.string();
  }
}

// Every Unicode scalar value: surrogates are no characters.
template <typename Check>
void ForEveryCharacter(Check check) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) check(c);
  }
}

bool Listed(char32_t c) {
  for (const CodePoints& range : kWhiteSpace) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

// The oracle's list of white space is Unicode's: White_Space is the
// separators (general category Z), which RE2 knows from its own tables of
// Unicode, with the controls tab to carriage return and U+0085. And each
// encoding is one character to RE2's UTF-8 decoder.
TEST(ScannerOracle, WhiteSpaceListIsUnicodesAndEachEncodingOneCharacter) {
  const re2::RE2 oneCharacter("(?s).");
  const re2::RE2 whiteSpace(R"([\t-\r\x{85}\pZ])");
  ASSERT_TRUE(oneCharacter.ok() && whiteSpace.ok());
  int wrong = 0;
  ForEveryCharacter([&](char32_t c) {
    const std::string encoded = EncodeUtf8(c);
    const bool one = re2::RE2::FullMatch(encoded, oneCharacter), space = re2::RE2::FullMatch(encoded, whiteSpace);
    if ((!one || space != Listed(c)) && ++wrong <= 10) {
      ADD_FAILURE() << "U+" << std::hex << std::uppercase << static_cast<uint32_t>(c)
                    << (one ? "" : ": its encoding is not one character") << (Listed(c) ? ": listed" : ": not listed")
                    << (space ? ", white space to RE2" : ", no white space to RE2");
    }
  });
}

// Every character alone, in a run and at both ends of a line: the
// normalisation splits at the listed ones and at no other.
TEST(ScannerOracle, NormalisationSplitsAtEveryWhiteSpaceCharacterAndNoOther) {
  int wrong = 0;
  ForEveryCharacter([&](char32_t c) {
    const std::string character = EncodeUtf8(c);
    const common::Status status = CheckNormalisation(character + "a" + character + character + "b" + character);
    if (!status.ok() && ++wrong <= 10) ADD_FAILURE() << status.message();
  });
}

// The normalisation and the keyword walk take a line sixteen bytes at a
// time, its last piece overlapping the one before: runs of white space and
// keywords at every place of lines around those lengths, a character
// outside ASCII in a late piece, must come out as from the reference.
TEST(ScannerOracle, WalksHoldAcrossTheirPiecesOfSixteenBytes) {
  const std::string runs[] = {" ", "\t", " \t", "\r\v\t", "  \f "};  // no line feed: the reader cuts there
  const std::string insides[] = {"", "AI: ", "Delete: ", "\xC2\xA0", "\xE2\x80\x8B", "Re-triggered"};
  int wrong = 0;
  const auto check = [&wrong](const std::string& line) {
    for (const common::Status& status : {CheckNormalisation(line), CheckRawLineScanners(line)}) {
      if (!status.ok() && ++wrong <= 10) ADD_FAILURE() << status.message();
    }
  };
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (const std::string& run : runs) {
        for (const std::string& inside : insides) {
          std::string line(length, 'x');
          line.insert(at, run + inside + run);
          check(line);
        }
      }
    }
  }
}

TEST(ScannerOracle, TellsADifferentMatchFromTheSame) {
  const re2::RE2& trigger = Compiled(patterns::PatternId::kTrigger).re();
  const std::string_view line = "Cam1 MOTION";
  TriggerGroups groups;
  ASSERT_TRUE(ScanTrigger(line, groups));
  EXPECT_TRUE(SameMatch("ScanTrigger", trigger, line, true, groups).ok());

  TriggerGroups shorter = groups;
  shorter[1] = line.substr(0, 3);  // the camera one byte short
  EXPECT_FALSE(SameMatch("ScanTrigger", trigger, line, true, shorter).ok());
  const std::string copy(groups[3]);
  TriggerGroups elsewhere = groups;
  elsewhere[3] = copy;  // the right text, not in the line
  EXPECT_FALSE(SameMatch("ScanTrigger", trigger, line, true, elsewhere).ok());
  EXPECT_FALSE(SameMatch("ScanTrigger", trigger, line, false, groups).ok());
  EXPECT_FALSE(SameMatch("ScanTrigger", trigger, "Cam1 motion", true, groups).ok());
}

}  // namespace
}  // namespace sentrova::oracle
