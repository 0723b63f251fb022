/*
 * Declares the exporter's flags on an OptionParser and turns the parsed Values back into
 * ExporterSettings. One table drives both directions for the service switches, and the text
 * options share their name constants, so a flag is declared and looked up under the same name.
 */
#include "cli/exporter_options.h"

#include <utility>

namespace cli {
namespace {

struct ServiceSwitch {
  const char* name;
  const char* help;
  ServiceCommand command;
};

// In declaration order, which is also the order of precedence.
constexpr ServiceSwitch kServiceSwitches[] = {
    {"service.install", "Install as windows Service", ServiceCommand::kInstall},
    {"service.uninstall", "Uninstall as windows Service", ServiceCommand::kUninstall},
    {"service.start", "Start Sentrova Exporter Windows Service", ServiceCommand::kStart},
    {"service.stop", "Stop Sentrova Exporter Windows Service", ServiceCommand::kStop},
    {"service.pause", "Pause Sentrova Exporter Windows Service", ServiceCommand::kPause},
    {"service.continue", "Continue Sentrova Exporter Windows Service", ServiceCommand::kContinue},
};

constexpr const char* kAddress = "telemetry.addr";
constexpr const char* kLogPath = "logpath";
constexpr const char* kMetricsPath = "telemetry.path";

}  // namespace

OptionParser ExporterOptions(std::string program) {
  OptionParser parser(std::move(program));
  for (const ServiceSwitch& serviceSwitch : kServiceSwitches) parser.addSwitch(serviceSwitch.name, serviceSwitch.help);
  parser.addText(kAddress, "Addresses on which to expose metrics", kDefaultAddress)
      .addText(kLogPath, "Directory path to the Sentrova Logs", kDefaultLogPath)
      .addText(kMetricsPath, "URL path for surfacing collected metrics.", kDefaultMetricsPath)
      .helpShort('h');
  return parser;
}

ExporterSettings ReadSettings(const Values& values) {
  // The names must match the declared ones exactly, since Values::text returns an empty string for
  // a name it doesn't know. The address stays whole in port, so the default arrives as ":2112",
  // colon included.
  ExporterSettings settings{
      .logpath = values.text(kLogPath), .metricsPath = values.text(kMetricsPath), .port = values.text(kAddress)};
  // Table order decides, not typing order: "--service.stop --service.install" yields kInstall.
  for (const ServiceSwitch& serviceSwitch : kServiceSwitches) {
    if (values.isOn(serviceSwitch.name)) {
      settings.command = serviceSwitch.command;
      break;
    }
  }
  return settings;
}

}  // namespace cli
