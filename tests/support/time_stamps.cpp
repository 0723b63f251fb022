/*
 * Strips leading time stamps from log text with an RE2 pattern compiled once.
 */
#include "support/time_stamps.h"

#include <re2/re2.h>

namespace testsupport {

std::string WithoutTimeStamps(const std::string& out) {
  // (?m) lets ^ match at every line start.
  static const re2::RE2 kStamp(std::string("(?m)^") + kTimeStampPattern + " - ");
  std::string text = out;
  re2::RE2::GlobalReplace(&text, kStamp, "");
  return text;
}

}  // namespace testsupport
