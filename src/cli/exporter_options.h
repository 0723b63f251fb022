#pragma once
// The exporter's command line: six service switches, the listen address,
// the log directory and the metrics path.

#include <string>

#include "cli/option_parser.h"

namespace cli {

// The service commands, in the order in which their switches are tested.
enum class ServiceCommand { kNone, kInstall, kUninstall, kStart, kStop, kPause, kContinue };

// What one run of the exporter is asked to do.
struct ExporterSettings {
  ServiceCommand command = ServiceCommand::kNone;  // the first switch that is on
  std::string logpath;                             // --logpath, as typed
  std::string metricsPath;                         // --telemetry.path, as typed
  std::string port;                                // --telemetry.addr, as typed
};

// The defaults of the three text options; the service takes them too for
// values missing from its command line.
inline constexpr const char* kDefaultAddress = ":2112";
inline constexpr const char* kDefaultLogPath = "C:\\Sentrova\\log\\";
inline constexpr const char* kDefaultMetricsPath = "/metrics";

// The parser with the exporter's options declared and "-h" for help.
OptionParser ExporterOptions(std::string program);

// Reads the settings from a successful parse of ExporterOptions.
ExporterSettings ReadSettings(const Values& values);

}  // namespace cli
