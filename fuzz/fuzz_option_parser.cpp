// Any argument vector (the input cut at NUL bytes) against the exporter's
// options. The parser must answer with the values of all options or with
// one printout: the usage or a completion with status 0, or one refusal in
// the documented words with status 1. A value that it returns is the
// option's default or was typed in one of the arguments.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <re2/re2.h>

#include "cli/exporter_options.h"
#include "cli/option_parser.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Arguments are bytes, not necessarily UTF-8, so the pattern reads bytes.
const RE2& RefusalPattern() {
  static const RE2 pattern(
      "(?s)sentrova_exporter: error: (unknown long flag '--.*'|unknown short flag '-.+'|"
      "expected argument for flag '--.+'|flag '.+' cannot be repeated|unexpected .*), try --help\n",
      RE2::Latin1);
  return pattern;
}

bool TypedIn(const std::vector<std::string>& arguments, const std::string& value) {
  for (const std::string& argument : arguments) {
    if (argument == value) return true;
    const size_t equals = argument.find('=');
    if (equals != std::string::npos && std::string_view(argument).substr(equals + 1) == value) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (size_t begin = 0; begin <= input.size() && arguments.size() < 64;) {
    size_t end = input.find('\0', begin);
    if (end == std::string_view::npos) end = input.size();
    arguments.emplace_back(input.substr(begin, end - begin));
    begin = end + 1;
  }
  if (size == 0) arguments.clear();

  const cli::OptionParser parser = cli::ExporterOptions("sentrova_exporter");
  const cli::ParseResult result = parser.parse(arguments);

  if (const auto* printout = std::get_if<cli::Printout>(&result)) {
    if (printout->exitStatus == 1) {
      Require(printout->stream == cli::Stream::kStandardError);
      Require(RE2::FullMatch(printout->text, RefusalPattern()));
    } else {
      Require(printout->exitStatus == 0);
    }
    return 0;
  }

  const cli::ExporterSettings settings = cli::ReadSettings(std::get<cli::Values>(result));
  Require(settings.logpath == "C:\\Sentrova\\log\\" || TypedIn(arguments, settings.logpath));
  Require(settings.metricsPath == "/metrics" || TypedIn(arguments, settings.metricsPath));
  Require(settings.port == ":2112" || TypedIn(arguments, settings.port));
  return 0;
}
