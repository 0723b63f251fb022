// Differential: any bytes, made into a log line as the reader makes one
// (valid UTF-8, no line feed), searched by each hand-written scanner of the
// raw-line patterns and by RE2 with the pattern that it replaces; the two
// must find the same match. The keyword walk must find exactly the texts
// that substring searches find, and the pattern of storage lines without
// figures, asked only whether it matches, must answer as when asked for its
// groups.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "same_match.h"
#include "sentrova/line_patterns.h"
#include "sentrova/line_scanners.h"
#include "sentrova/pattern.h"
#include "sentrova/utf8_repair.h"

namespace {

using fuzzing::Require;
using fuzzing::RequireSameMatch;

struct Patterns {
  re2::RE2 trigger{re2::StringPiece(sentrova::patterns::kTrigger.data(), sentrova::patterns::kTrigger.size())};
  re2::RE2 push{re2::StringPiece(sentrova::patterns::kPush.data(), sentrova::patterns::kPush.size())};
  re2::RE2 signal{re2::StringPiece(sentrova::patterns::kSignal.data(), sentrova::patterns::kSignal.size())};
  re2::RE2 profile{re2::StringPiece(sentrova::patterns::kProfile.data(), sentrova::patterns::kProfile.size())};
  re2::RE2 error{re2::StringPiece(sentrova::patterns::kError.data(), sentrova::patterns::kError.size())};
  re2::RE2 warning{re2::StringPiece(sentrova::patterns::kWarning.data(), sentrova::patterns::kWarning.size())};
  re2::RE2 withHours{re2::StringPiece(sentrova::patterns::kWithHours.data(), sentrova::patterns::kWithHours.size())};
  sentrova::Pattern noFigures{sentrova::patterns::kNoFigures};
};

bool Has(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }

void CheckKeywords(std::string_view line) {
  const sentrova::LineKeywords found = sentrova::FindKeywords(line);
  Require(found.aiHasBeenRestarted == Has(line, "AI has been restarted"));
  Require(found.aiError == Has(line, "AI: error"));
  Require(found.aiBeingStarted == (Has(line, "AI: is being started") || Has(line, "AI is being restarted")));
  Require(found.aiStarted == (Has(line, "AI: has been started") || Has(line, "AI has been started")));
  Require(found.deepStackServerError == Has(line, "DeepStack: Server error"));
  Require(found.trigger == (Has(line, "EXTERNAL") || Has(line, "MOTION") || Has(line, "DIO") ||
                            Has(line, "Triggered") || Has(line, "Re-triggered")));
  Require(found.push == Has(line, "Push:"));
  Require(found.aiResult == (Has(line, "AI:") || Has(line, "DeepStack:")));
  Require(found.signal == Has(line, "Signal:"));
  Require(found.currentProfile == Has(line, "Current profile:"));
  Require(found.deleteItems == Has(line, "Delete: "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Patterns& patterns = *new Patterns;
  std::string line = sentrova::RepairUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::erase(line, '\n');

  CheckKeywords(line);
  sentrova::TriggerGroups trigger;
  RequireSameMatch(patterns.trigger, line, sentrova::ScanTrigger(line, trigger), trigger);
  sentrova::PushGroups push;
  RequireSameMatch(patterns.push, line, sentrova::ScanPush(line, push), push);
  sentrova::SignalGroups signal;
  RequireSameMatch(patterns.signal, line, sentrova::ScanSignal(line, signal), signal);
  sentrova::ProfileGroups profile;
  RequireSameMatch(patterns.profile, line, sentrova::ScanProfile(line, profile), profile);
  sentrova::MessageGroups message;
  const bool scanned = sentrova::ScanMessage(line, message);
  RequireSameMatch(patterns.error, line, scanned, message);
  RequireSameMatch(patterns.warning, line, scanned, message);
  sentrova::WithHoursGroups withHours;
  RequireSameMatch(patterns.withHours, line, sentrova::ScanWithHours(line, withHours), withHours);
  // Asked for no groups, RE2 must say what it says when asked for all.
  sentrova::Groups groups;
  Require(patterns.noFigures.Matches(line) == patterns.noFigures.Search(line, groups));
  return 0;
}
