#pragma once
// The diagnostic route: what the process was started with and how much
// memory it holds, as JSON.

#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"
#include "platform/process_stats.h"

namespace endpoint {

inline constexpr std::string_view kDebugVarsPath = "/debug/vars";

// Answers with the JSON object of DebugVarsJson for this process, content
// type "application/json; charset=utf-8".
http::Response ServeDebugVars(const http::Request& request);

// {"cmdline": [arguments...], "memstats": {"resident_bytes": ..., "virtual_bytes": ...}};
// "memstats" is empty when the figures could not be read. Bytes that are not
// valid UTF-8 become U+FFFD.
std::string DebugVarsJson(const std::vector<std::string>& cmdline,
                          const common::Result<platform::ProcessMemory>& memory);

}  // namespace endpoint
