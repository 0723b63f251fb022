// The command line as main hands it over, not as /proc shows it.

#include "platform/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(CommandLineTest, IsWhatMainKeptAndNothingBefore) {
  // The test program's main keeps nothing: where the arguments would
  // otherwise come from defaults, there are none.
  EXPECT_FALSE(CommandLineArguments().ok());

  const char* const argv[] = {
      "/opt/sentrova/sentrova_exporter", "--logpath", "/srv/logs with blank/", "", "caf\xC3\xA9", nullptr};
  KeepMainArguments(5, argv);
  auto kept = CommandLineArguments();
  ASSERT_TRUE(kept.ok()) << kept.status().message();
  EXPECT_THAT(*kept,
              ElementsAre("/opt/sentrova/sentrova_exporter", "--logpath", "/srv/logs with blank/", "", "caf\xC3\xA9"));

  // A program may be started without even its path.
  KeepMainArguments(0, argv + 5);
  kept = CommandLineArguments();
  ASSERT_TRUE(kept.ok());
  EXPECT_THAT(*kept, IsEmpty());
}

}  // namespace
}  // namespace platform
