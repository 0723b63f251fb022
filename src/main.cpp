// The entry: runs as the Windows service when the service control manager
// started the process; otherwise reads the command line and performs one
// service command, or runs the exporter in the foreground until its
// listener fails. A failure that the entry logs ends the process with
// status 1, so that service managers, install scripts and %ERRORLEVEL% see
// it; the parser's refusals end it with status 1 too. Help and a successful
// command end it with status 0. A service process, once its service has
// stopped, goes on to read its command line, whose stored values (log path,
// metrics path, address) the parser refuses as unexpected arguments: it
// ends with status 1 by design, after the service has reported its own
// exit code to the service control manager.

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "cli/exporter_options.h"
#include "common/status.h"
#include "endpoint/start.h"
#include "exporter/catalogue.h"
#include "logging/svlogger.h"
#include "platform/command_line.h"
#include "platform/standard_streams.h"
#include "sentrova/compiled_patterns.h"
#include "service/service_commands.h"

namespace {

constexpr int kFailure = 1;

common::Status RunServiceCommand(const cli::ExporterSettings& settings) {
  switch (settings.command) {
    case cli::ServiceCommand::kInstall:
      return service::installService(service::kServiceName, service::kDisplayName, settings.logpath,
                                     settings.metricsPath, settings.port);
    case cli::ServiceCommand::kUninstall: return service::removeService(service::kServiceName);
    case cli::ServiceCommand::kStart: return service::startService(service::kServiceName);
    case cli::ServiceCommand::kStop: return service::controlService(service::kServiceName, "Stop");
    case cli::ServiceCommand::kPause: return service::controlService(service::kServiceName, "Pause");
    case cli::ServiceCommand::kContinue: return service::controlService(service::kServiceName, "Continue");
    case cli::ServiceCommand::kNone: break;
  }
  return {};
}

// Returns only when the endpoint cannot serve, with the failure.
common::Status RunInForeground(const cli::ExporterSettings& settings) {
  logging::LogInfo("Starting Sentrova Exporter with the following:\n\t\tLog Path: " + settings.logpath +
                   "\n\t\tMetric Path: " + settings.metricsPath + "\n\t\tPort: " + settings.port);
  common::Status served = endpoint::start(settings.logpath, settings.metricsPath, settings.port);
  if (!served.ok()) logging::LogError("Error starting sentrova_exporter. err: " + served.message());
  return served;
}

}  // namespace

int main(int argc, char** argv) {
  platform::KeepMainArguments(argc, argv);
  platform::PrepareStandardStreams();
  // A pattern that does not compile would match nothing, silently.
  // Nor would a secondary entry without its export rule show a sample.
  for (const common::Status& status :
       {sentrova::CheckPatterns(), exporter::CheckCatalogue(exporter::sentrovaServerMetrics())}) {
    if (!status.ok()) {
      logging::LogError("Sentrova - " + status.message());
      return kFailure;
    }
  }
  if (const common::Status status = service::IsService(service::kServiceName); !status.ok()) {
    logging::LogError(status.message());
    return kFailure;
  }

  // Without its arguments the program would run with every option at its
  // default: listening on every address, reading another directory.
  const common::Result<std::vector<std::string>> read = platform::CommandLineArguments();
  if (!read.ok()) {
    logging::LogError("Cannot read the command line: " + read.status().message());
    return kFailure;
  }
  const std::vector<std::string>& arguments = *read;
  // Messages name the program by the file name it was started as; a
  // process started without a program path goes by the service name.
  std::string program = arguments.empty() ? "" : cli::ProgramFileName(arguments.front());
  if (program.empty()) program = service::kServiceName;
  const std::vector<std::string> options(arguments.empty() ? arguments.end() : arguments.begin() + 1, arguments.end());

  const cli::ParseResult parsed = cli::ExporterOptions(program).parse(options);
  if (const auto* printout = std::get_if<cli::Printout>(&parsed)) {
    std::FILE* stream = printout->stream == cli::Stream::kStandardOutput ? stdout : stderr;
    std::fwrite(printout->text.data(), 1, printout->text.size(), stream);
    std::fflush(stream);
    return printout->exitStatus;
  }

  const cli::ExporterSettings settings = cli::ReadSettings(std::get<cli::Values>(parsed));
  if (settings.command == cli::ServiceCommand::kNone) {
    return RunInForeground(settings).ok() ? 0 : kFailure;
  }
  if (const common::Status status = RunServiceCommand(settings); !status.ok()) {
    logging::LogError(status.message());
    return kFailure;
  }
  return 0;
}
