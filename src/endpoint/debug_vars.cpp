#include "endpoint/debug_vars.h"

#include <cstdio>

#include "metrics/utf8.h"
#include "platform/command_line.h"

namespace endpoint {
namespace {

// A JSON string literal. Two members do not warrant a JSON library as a
// new dependency on every platform; this is the whole of the escaping.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const size_t length = metrics::DecodeUtf8(text).length;
    if (length == 0) {
      // A zero length means no character could be decoded: one byte becomes the replacement
      // character, and skipping it keeps the loop moving.
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    const char c = text[0];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out + "\"";
}

std::string JsonInteger(double value) {
  char text[32];
  // Prints without exponent or decimals: 1.5e9 becomes 1500000000.
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

}  // namespace

std::string DebugVarsJson(const std::vector<std::string>& cmdline,
                          const common::Result<platform::ProcessMemory>& memory) {
  std::string json = "{\n\"cmdline\": [";
  for (size_t i = 0; i < cmdline.size(); ++i) {
    if (i > 0) json += ", ";
    json += JsonString(cmdline[i]);
  }
  json += "],\n\"memstats\": {";
  if (memory.ok()) {
    json += "\"resident_bytes\": " + JsonInteger(memory->residentBytes) +
            ", \"virtual_bytes\": " + JsonInteger(memory->virtualBytes);
  }
  return json + "}\n}\n";
}

http::Response ServeDebugVars(const http::Request&) {
  // The program does not start without its arguments, so they are there.
  const common::Result<std::vector<std::string>> cmdline = platform::CommandLineArguments();
  return {200,
          {{"Content-Type", "application/json; charset=utf-8"}},
          DebugVarsJson(cmdline.ok() ? *cmdline : std::vector<std::string>{}, platform::ReadProcessMemory())};
}

}  // namespace endpoint
