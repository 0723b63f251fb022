#pragma once
// The time stamp that begins every logger line, "2023.07.14 15:00:01".

#include <string>

namespace testsupport {

// The stamp as a regular expression in RE2 syntax.
inline constexpr char kTimeStampPattern[] = R"(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2})";

// `out` with the time stamp taken off every logger line, so that each line
// begins with its "[level] - ".
std::string WithoutTimeStamps(const std::string& out);

}  // namespace testsupport
