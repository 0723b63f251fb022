#pragma once
// The patterns of the log-line classifier and of storage-folder lines, in
// RE2 syntax, searched anywhere in their subject with leftmost-first
// rules. Every detail of them decides which texts become labels, so they
// stay exactly as they are. Where a hand-written scanner does the search
// on the hot path (line_scanners.h), the pattern here is its definition:
// the scanners' oracle (tests/sentrova/scanner_oracle.h), which the
// differential fuzz targets and a test of every build run, compares the
// two.
//
// kPatterns lists every pattern the program matches; compiled_patterns.h
// compiles each of them once and checks them at start.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

namespace sentrova::patterns {

inline constexpr std::string_view kTriggerPattern =
    R"re((?P<camera>[^\s\\]*)(\s*(?P<motion>EXTERNAL|MOTION|DIO|Triggered|Re-triggered)))re";
inline constexpr std::string_view kPushPattern =
    R"re((?P<camera>[^\s\\]*)(\s*Push:\s)(?P<status>.+)(\sto\s)(?P<detail>.+))re";
inline constexpr std::string_view kFullAiPattern =
    R"re((?P<camera>[^\s\\]*)(\sAI:\s|\sDeepStack:\s)(\[Objects\]\s|Alert\s|\[.+\]\s|)(?P<object>[aA-zZ]*|cancelled|canceled)(\s|:)(\[|)(?P<detail>[0-9]*|.*)(%|\])(\s)(\[.+\]\s|)(?P<duration>[0-9]*)ms)re";
inline constexpr std::string_view kShortAiPattern =
    R"re((?P<camera>[^\s\\]*)(\sAI:\s|\sDeepStack:\s)(\[Objects\]\s|Alert\s|\[.+\]\s|)(?P<object>[aA-zZ]*|cancelled|canceled)(\s|:)(\[|)(?P<detail>[0-9]*|.*))re";
inline constexpr std::string_view kSignalPattern = R"re((?P<camera>[^\s\\]*)(\s*Signal:\s)(?P<status>.+))re";
inline constexpr std::string_view kProfilePattern = R"re((App)(\s*Current profile:\s)(?P<profile>.+))re";
inline constexpr std::string_view kErrorPattern = R"re(.*\s\s\s(?P<error>.*))re";
inline constexpr std::string_view kWarningPattern = R"re(.*\s\s\s(?P<warning>.*))re";

// Storage-folder lines: with hour figures, without them, and without any
// figures.
inline constexpr std::string_view kWithHoursPattern =
    R"re([APM]{2}\s(?P<folder>.+?)\s+Delete.+(\s|\[)((((?P<hoursused>[0-9]*)\/(?P<hourstotal>[0-9]*))\shrs,(\s(?P<sizeused>[\d\.]+)(?P<sizeunit>\w*)\/(?P<sizelimit>[\d\.]+)(?P<sizelimitunit>\w+)),\s((?P<diskfree>[\d\.]+)(?P<freeunit>\w+))\sfree)))re";
inline constexpr std::string_view kWithoutHoursPattern =
    R"re([APM]{2}\s(?P<folder>.+?)\s+Delete.+((((\s|\s\[)(?P<sizeused>\d+|\d+\.\d))(?P<sizeunit>\w*)\/(?P<sizelimit>[\d\.]+)(?P<sizelimitunit>\w+)),\s((?P<diskfree>[\d\.]+)(?P<freeunit>\w+))\sfree))re";
inline constexpr std::string_view kNoFiguresPattern =
    R"re([APM]{2}\s(?P<folder>.+?)\s+(?P<ignore>Delete:\s\d+\sitems\s\d.+))re";

static_assert(kFullAiPattern.size() == 191);
static_assert(kShortAiPattern.size() == 148);
static_assert(kFullAiPattern.starts_with(kShortAiPattern));
static_assert(kWithHoursPattern.size() == 237);
static_assert(kWithoutHoursPattern.size() == 188);
static_assert(kNoFiguresPattern.size() == 65);

enum class PatternId : uint8_t {
  kTrigger,
  kPush,
  kFullAi,
  kShortAi,
  kSignal,
  kProfile,
  kError,
  kWarning,
  kWithHours,
  kWithoutHours,
  kNoFigures,
};

// The groups that the analysis reads by name, from an AI result and from
// the figures of a storage-folder line.
inline constexpr std::string_view kAiGroups[] = {"camera", "object", "detail", "duration"};
inline constexpr std::string_view kFigureGroups[] = {"folder",        "sizeused", "sizeunit", "sizelimit",
                                                     "sizelimitunit", "diskfree", "freeunit"};
inline constexpr std::string_view kHourFigureGroups[] = {
    "folder", "sizeused", "sizeunit", "sizelimit", "sizelimitunit", "diskfree", "freeunit", "hoursused", "hourstotal"};

struct PatternSpec {
  PatternId id;
  std::string_view text;
  // The groups looked up by name; the pattern must have each of them.
  std::span<const std::string_view> namedGroups;
};

// In the order of PatternId.
inline constexpr PatternSpec kPatterns[] = {
    {PatternId::kTrigger, kTriggerPattern, {}},
    {PatternId::kPush, kPushPattern, {}},
    {PatternId::kFullAi, kFullAiPattern, kAiGroups},
    {PatternId::kShortAi, kShortAiPattern, {}},
    {PatternId::kSignal, kSignalPattern, {}},
    {PatternId::kProfile, kProfilePattern, {}},
    {PatternId::kError, kErrorPattern, {}},
    {PatternId::kWarning, kWarningPattern, {}},
    {PatternId::kWithHours, kWithHoursPattern, kHourFigureGroups},
    {PatternId::kWithoutHours, kWithoutHoursPattern, kFigureGroups},
    {PatternId::kNoFigures, kNoFiguresPattern, {}},
};
inline constexpr size_t kPatternCount = std::size(kPatterns);

static_assert([] {
  for (size_t i = 0; i < kPatternCount; ++i) {
    if (static_cast<size_t>(kPatterns[i].id) != i) return false;
  }
  return true;
}());

}  // namespace sentrova::patterns
