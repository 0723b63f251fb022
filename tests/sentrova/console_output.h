#pragma once
// Standard output of the code under test, with the time stamps of the
// logger's lines taken off so that a test can compare it exactly.

#include <string>

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace sentrova::testing_support {

// Runs `body` and returns what it wrote to standard output, each logger
// line starting at its "[level]".
template <typename Body>
std::string ConsoleOutputOf(Body&& body) {
  ::testing::internal::CaptureStdout();
  body();
  std::string output = ::testing::internal::GetCapturedStdout();
  static const re2::RE2 kStamp(R"((?m)^\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2} - )");
  re2::RE2::GlobalReplace(&output, kStamp, "");
  return output;
}

}  // namespace sentrova::testing_support
