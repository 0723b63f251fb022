#pragma once
// Hand-written searches for the classifier's patterns (line_patterns.h).
// A general regular-expression engine spends microseconds on each of
// these lines, because of the patterns' captures around greedy and lazy
// repetitions; each scanner here walks the line once or a few times and
// finds the very match that RE2's leftmost-first search finds: the same
// start, the same end and the same text for every group.
//
// Their subject is what the classifier is given: a log line of valid
// UTF-8 without a line feed (the line reader cuts lines at line feeds).
// The scanners' oracle (tests/sentrova/scanner_oracle.h) holds each
// scanner to its pattern on such text: in every build over the checked-in
// fuzz seeds, and in the differential fuzz targets over whatever they grow.

#include <array>
#include <cstddef>
#include <string_view>

namespace sentrova {

// The texts of one match: the whole match first, then each group in the
// order of its opening parenthesis, as RE2 reports them.
template <size_t GroupCount>
using MatchGroups = std::array<std::string_view, GroupCount + 1>;

using TriggerGroups = MatchGroups<3>;  // camera, (\s*motion), motion
using PushGroups = MatchGroups<5>;     // camera, (\s*Push:\s), status, (\sto\s), detail
using SignalGroups = MatchGroups<3>;   // camera, (\s*Signal:\s), status
using ProfileGroups = MatchGroups<3>;  // (App), (\s*Current profile:\s), profile
using MessageGroups = MatchGroups<1>;  // error or warning
// camera, (\sAI:\s|\sDeepStack:\s), prefix, object, (\s|:), (\[|), detail,
// (%|\]), (\s), (\[.+\]\s|), duration
using FullAiGroups = MatchGroups<11>;
// folder, (\s|\[), two groups around the figures, (hoursused/hourstotal),
// hoursused, hourstotal, (\ssizeused sizeunit/sizelimit sizelimitunit),
// sizeused, sizeunit, sizelimit, sizelimitunit, (diskfree freeunit),
// diskfree, freeunit
using WithHoursGroups = MatchGroups<15>;

// The bytes of its line that a scanner read, each time it read them. Every
// scanner reads each byte a bounded number of times, so its work grows with
// the length of the line and never with its square (no loop over candidate
// starts with a walk to the end inside); the overloads that take a ScanSteps
// count, so that the tests and the fuzz targets hold each scanner to that.
// The overloads without one are the same code with the counting compiled
// away.
class ScanSteps {
 public:
  void Add(size_t bytes) { count_ += bytes; }
  size_t count() const { return count_; }

 private:
  size_t count_ = 0;
};

// Each returns whether its pattern matches `line` and, when it does, fills
// `groups`; given `steps`, it adds the bytes it read.
bool ScanTrigger(std::string_view line, TriggerGroups& groups);  // patterns::kTriggerPattern
bool ScanTrigger(std::string_view line, TriggerGroups& groups, ScanSteps& steps);
bool ScanPush(std::string_view line, PushGroups& groups);  // patterns::kPushPattern
bool ScanPush(std::string_view line, PushGroups& groups, ScanSteps& steps);
bool ScanSignal(std::string_view line, SignalGroups& groups);  // patterns::kSignalPattern
bool ScanSignal(std::string_view line, SignalGroups& groups, ScanSteps& steps);
// The same three given where the first of their keywords begins in `line`
// (kChainKeywords' texts of the test, as FindKeywords finds them; npos for
// none), which the classifier knows before it asks: the searches for it
// are spared.
bool ScanTrigger(std::string_view line, size_t firstKeyword, TriggerGroups& groups);
bool ScanPush(std::string_view line, size_t firstKeyword, PushGroups& groups);
bool ScanSignal(std::string_view line, size_t firstKeyword, SignalGroups& groups);
bool ScanProfile(std::string_view line, ProfileGroups& groups);  // patterns::kProfilePattern
bool ScanProfile(std::string_view line, ProfileGroups& groups, ScanSteps& steps);
// patterns::kErrorPattern and patterns::kWarningPattern, which differ only in the name
// of their group.
bool ScanMessage(std::string_view line, MessageGroups& groups);
bool ScanMessage(std::string_view line, MessageGroups& groups, ScanSteps& steps);
bool ScanFullAi(std::string_view line, FullAiGroups& groups);  // patterns::kFullAiPattern
bool ScanFullAi(std::string_view line, FullAiGroups& groups, ScanSteps& steps);

bool ScanWithHours(std::string_view line, WithHoursGroups& groups);  // patterns::kWithHoursPattern
bool ScanWithHours(std::string_view line, WithHoursGroups& groups, ScanSteps& steps);

// Whether patterns::kShortAiPattern matches. Asked for no groups, RE2 answers
// with its automaton alone, without the slower search for group texts.
bool MatchesShortAi(std::string_view line);

}  // namespace sentrova
