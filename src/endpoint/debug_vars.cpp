#include "endpoint/debug_vars.h"

#include <cstdio>

namespace endpoint {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t Utf8SequenceLength(std::string_view s) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto continuation = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// A JSON string literal. Two members do not warrant a JSON library as a
// new dependency on every platform; this is the whole of the escaping.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const size_t length = Utf8SequenceLength(text);
    if (length == 0) {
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
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

}  // namespace

std::string DebugVarsJson(const std::vector<std::string>& cmdline, const common::Result<platform::ProcessStats>& stats) {
  std::string json = "{\n\"cmdline\": [";
  for (size_t i = 0; i < cmdline.size(); ++i) {
    if (i > 0) json += ", ";
    json += JsonString(cmdline[i]);
  }
  json += "],\n\"memstats\": {";
  if (stats.ok()) {
    json += "\"resident_bytes\": " + JsonInteger(stats->residentBytes) +
            ", \"virtual_bytes\": " + JsonInteger(stats->virtualBytes);
  }
  return json + "}\n}\n";
}

exposition::HttpResponse ServeDebugVars(const exposition::HttpRequest&) {
  return {200,
          {{"Content-Type", "application/json; charset=utf-8"}},
          DebugVarsJson(platform::CommandLineArguments(), platform::ReadProcessStats())};
}

}  // namespace endpoint
