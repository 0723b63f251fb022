// On a system without the Windows service control manager the process is
// never a service and every service command fails.

#include <gtest/gtest.h>

#include "platform/command_line.h"
#include "service/service_commands.h"

namespace service {
namespace {

TEST(SystemServiceTest, NoServiceManagerOnThisSystem) {
  // As main does, so that installing finds a program it would register.
  const char* const argv[] = {"/bin/sh"};
  platform::KeepMainArguments(1, argv);
  EXPECT_TRUE(IsService(kServiceName).ok());

  const std::string unavailable = "the Windows service control manager is not available on this system";
  EXPECT_EQ(installService(kServiceName, kDisplayName, "C:\\Sentrova\\log\\", "/metrics", ":2112").message(),
            unavailable);
  EXPECT_EQ(removeService(kServiceName).message(), unavailable);
  EXPECT_EQ(startService(kServiceName).message(), unavailable);
  for (const char* command : {"Stop", "Pause", "Continue"}) {
    EXPECT_EQ(controlService(kServiceName, command).message(), unavailable) << command;
  }
}

}  // namespace
}  // namespace service
