#pragma once
// Standard output of the code under test, with the time stamps of the
// logger's lines taken off so that a test can compare it exactly.

#include <string>

#include <gtest/gtest.h>

#include "support/time_stamps.h"

namespace sentrova::testing_support {

// Runs `body` and returns what it wrote to standard output, each logger
// line starting at its "[level]".
template <typename Body>
std::string ConsoleOutputOf(Body&& body) {
  ::testing::internal::CaptureStdout();
  body();
  return testsupport::WithoutTimeStamps(::testing::internal::GetCapturedStdout());
}

}  // namespace sentrova::testing_support
