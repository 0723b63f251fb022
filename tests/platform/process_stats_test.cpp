#include "platform/process_stats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace platform {
namespace {

// The memory figures are those of ReadProcessStats, and each reading gives
// the figures of its moment: the files behind them are read again, not
// remembered.
TEST(ProcessMemory, AgreesWithTheProcessFiguresAndFollowsTheProcess) {
  const auto stats = ReadProcessStats();
  const auto before = ReadProcessMemory();
  ASSERT_TRUE(stats.ok()) << stats.status().message();
  ASSERT_TRUE(before.ok()) << before.status().message();
  constexpr double kSlack = 4 << 20;  // what a thread of the test framework may add between the two readings
  EXPECT_NEAR(before->residentBytes, stats->residentBytes, kSlack);
  EXPECT_NEAR(before->virtualBytes, stats->virtualBytes, kSlack);
  EXPECT_GT(before->virtualBytes, before->residentBytes);

  constexpr size_t kGrowth = 64 << 20;
  const std::unique_ptr<char[]> block(new char[kGrowth]);
  std::memset(block.get(), 1, kGrowth);  // resident once touched
  const auto after = ReadProcessMemory();
  ASSERT_TRUE(after.ok()) << after.status().message();
  EXPECT_GE(after->residentBytes, before->residentBytes + kGrowth / 2);
  EXPECT_GE(after->virtualBytes, before->virtualBytes + kGrowth / 2);
  EXPECT_GT(block[kGrowth - 1], 0);
}

}  // namespace
}  // namespace platform
