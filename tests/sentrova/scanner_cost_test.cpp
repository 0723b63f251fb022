// Every scanner is linear in its line: on the longest lines the reader
// gives, made of the literals of the scanner's pattern repeated, it reads
// no more than a bounded number of bytes per byte of the line (its steps,
// counted as it walks: the bound holds on any machine and under the
// sanitizers), and still finds exactly RE2's match.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "sentrova/adversarial_lines.h"
#include "sentrova/find_object.h"
#include "sentrova/line_scanners.h"
#include "sentrova/scanner_oracle.h"

namespace sentrova {
namespace {

using adversarial::Scanner;

struct Scanned {
  bool matched;
  size_t steps;
};

template <typename Groups>
Scanned Counted(bool (*scan)(std::string_view, Groups&, ScanSteps&), std::string_view subject) {
  Groups groups;
  ScanSteps steps;
  const bool matched = scan(subject, groups, steps);
  return {matched, steps.count()};
}

Scanned Scan(Scanner scanner, std::string_view subject) {
  switch (scanner) {
    case Scanner::kTrigger: return Counted<TriggerGroups>(ScanTrigger, subject);
    case Scanner::kPush: return Counted<PushGroups>(ScanPush, subject);
    case Scanner::kSignal: return Counted<SignalGroups>(ScanSignal, subject);
    case Scanner::kProfile: return Counted<ProfileGroups>(ScanProfile, subject);
    case Scanner::kMessage: return Counted<MessageGroups>(ScanMessage, subject);
    case Scanner::kFullAi: return Counted<FullAiGroups>(ScanFullAi, subject);
    case Scanner::kWithHours: return Counted<WithHoursGroups>(ScanWithHours, subject);
  }
  return {};
}

TEST(ScannerCost, EveryScannerStaysWithinItsBoundOnItsWorstLongLines) {
  constexpr size_t kLongestLine = 65534;  // the reader cuts longer lines
  std::string buffer;
  for (const adversarial::Row& row : adversarial::kRows) {
    for (const bool withFront : {true, false}) {
      for (const bool completed : {true, false}) {
        const std::string line = LineOf(row, withFront, completed ? row.completing : row.nearMiss, kLongestLine);
        SCOPED_TRACE(std::string(row.name) + (withFront ? ", with its front" : ", alone") +
                     (completed ? ", completed" : ", near miss") + ", " + std::to_string(line.size()) + " bytes");
        ASSERT_LE(line.size(), kLongestLine);
        ASSERT_GT(line.size(), kLongestLine - 64);
        // The chain searches AI results in the line's normalised copy.
        const std::string_view subject = row.scanner == Scanner::kFullAi ? NormaliseWhiteSpace(line, buffer) : line;
        const Scanned scanned = Scan(row.scanner, subject);
        EXPECT_EQ(scanned.matched, completed);
        EXPECT_LE(scanned.steps, oracle::StepBound(subject.size()))
            << static_cast<double>(scanned.steps) / static_cast<double>(subject.size()) << " steps per byte";
        // Every scanner on every such line: RE2's match, within the bound.
        const common::Status raw = oracle::CheckRawLineScanners(line);
        EXPECT_TRUE(raw.ok()) << raw.message();
        const common::Status ai = oracle::CheckAiScanners(line);
        EXPECT_TRUE(ai.ok()) << ai.message();
      }
    }
  }
}

}  // namespace
}  // namespace sentrova
