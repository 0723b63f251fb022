// The scanners' oracle on every seed of the differential fuzz targets that
// the repository holds, so that a plain build holds each scanner to its
// pattern and to its bound in the line's length on the cases found worth
// keeping (the long_* seeds are made to cost a scanner the most).

#include "sentrova/scanner_oracle.h"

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
