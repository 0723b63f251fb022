/*
 * Checks the exporter's command line from the argument list to the settings. The arguments go
 * through the parser that ExporterOptions builds, and the values it gives go through ReadSettings.
 * Usage and refusals are read from the Printout that a parse gives in place of values.
 */
#include "cli/exporter_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

using Arguments = std::vector<std::string>;

// Arguments that unexpectedly give a printout fail the test with the printed text and yield
// value-initialised settings, so the caller's own expectations still run.
ExporterSettings SettingsFrom(const Arguments& arguments) {
  const ParseResult result = ExporterOptions("sentrova_exporter").parse(arguments);
  const auto* values = std::get_if<Values>(&result);
  if (values == nullptr) {
    ADD_FAILURE() << ::testing::PrintToString(arguments) << " gave " << std::get<Printout>(result).text;
    return {};
  }
  return ReadSettings(*values);
}

TEST(ExporterOptionsTest, UsageListsTheOptionsInDeclaredOrder) {
  const ParseResult result = ExporterOptions("sentrova_exporter.exe").parse({"-h"});
  // Help texts start after 32 characters. The telemetry.addr entry takes 30 with its indent of 6,
  // which leaves the gap of two; the logpath entry takes 34 and the telemetry.path entry 33, so
  // their help moves to a line of its own.
  EXPECT_EQ(std::get<Printout>(result).text,
            "usage: sentrova_exporter.exe [<flags>]\n"
            "\n"
            "Flags:\n"
            "  -h, --help                    Show context-sensitive help (also try --help-long and --help-man).\n"
            "      --service.install         Install as windows Service\n"
            "      --service.uninstall       Uninstall as windows Service\n"
            "      --service.start           Start Sentrova Exporter Windows Service\n"
            "      --service.stop            Stop Sentrova Exporter Windows Service\n"
            "      --service.pause           Pause Sentrova Exporter Windows Service\n"
            "      --service.continue        Continue Sentrova Exporter Windows Service\n"
            "      --telemetry.addr=\":2112\"  Addresses on which to expose metrics\n"
            "      --logpath=\"C:\\Sentrova\\log\\\"\n"
            "                                Directory path to the Sentrova Logs\n"
            "      --telemetry.path=\"/metrics\"\n"
            "                                URL path for surfacing collected metrics.\n");
}

TEST(ExporterOptionsTest, DefaultsAndRawValues) {
  const ExporterSettings defaults = SettingsFrom({});
  EXPECT_EQ(defaults.command, ServiceCommand::kNone);
  EXPECT_EQ(defaults.logpath, "C:\\Sentrova\\log\\");
  EXPECT_EQ(defaults.metricsPath, "/metrics");
  EXPECT_EQ(defaults.port, ":2112");

  // Text values come through as typed: the blanks around /m stay, and 9100 gets no colon in front.
  const ExporterSettings given =
      SettingsFrom({"--logpath", "D:\\logs", "--telemetry.path= /m ", "--telemetry.addr", "9100"});
  EXPECT_EQ(given.logpath, "D:\\logs");
  EXPECT_EQ(given.metricsPath, " /m ");
  EXPECT_EQ(given.port, "9100");
}

// The position on the command line does not count: stop given before install still gives kInstall,
// and start wins over a continue and a pause given earlier. A switch turned off with --no- is
// passed over, so the uninstall after it decides.
TEST(ExporterOptionsTest, FirstServiceSwitchThatIsOnDecides) {
  const std::pair<Arguments, ServiceCommand> cases[] = {
      {{"--service.install"}, ServiceCommand::kInstall},
      {{"--service.uninstall"}, ServiceCommand::kUninstall},
      {{"--service.start"}, ServiceCommand::kStart},
      {{"--service.stop"}, ServiceCommand::kStop},
      {{"--service.pause"}, ServiceCommand::kPause},
      {{"--service.continue"}, ServiceCommand::kContinue},
      {{"--service.stop", "--service.install"}, ServiceCommand::kInstall},
      {{"--service.continue", "--service.pause", "--service.start"}, ServiceCommand::kStart},
      {{"--no-service.install"}, ServiceCommand::kNone},
      {{"--no-service.install", "--service.uninstall"}, ServiceCommand::kUninstall},
  };
  for (const auto& [arguments, command] : cases) {
    EXPECT_EQ(SettingsFrom(arguments).command, command) << ::testing::PrintToString(arguments);
  }
}

// A service process still holds the three start arguments that the
// installation stored, so after its service run the parse refuses them.
TEST(ExporterOptionsTest, StoredServiceArgumentsAreRefused) {
  const ParseResult result = ExporterOptions("sentrova_exporter.exe").parse({"C:\\logs\\", "/metrics", ":2112"});
  const Printout& printout = std::get<Printout>(result);
  // Only the first argument is named, because the parse ends at the first one it refuses.
  EXPECT_EQ(printout.text, "sentrova_exporter.exe: error: unexpected C:\\logs\\, try --help\n");
  EXPECT_EQ(printout.exitStatus, 1);
}

}  // namespace
}  // namespace cli
