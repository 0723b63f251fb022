#pragma once
// Long log lines made to cost a scanner the most: the literals of its
// pattern repeated, as a line from a hostile source could hold them (user
// names, camera names and AI labels reach the server's log), then an ending
// that completes a match or one that just misses it. The scanners' cost
// test holds each scanner to its bound on them; bench/classifier times them
// against RE2.

#include <cstddef>
#include <string>
#include <string_view>

namespace sentrova::adversarial {

enum class Scanner { kTrigger, kPush, kSignal, kProfile, kMessage, kFullAi, kWithHours };

struct Row {
  std::string_view name;
  Scanner scanner;
  // What stands before the repeated unit in a real line, with which the
  // chain hands the line to the scanner: severity, time stamp, source.
  std::string_view front;
  std::string_view unit;
  std::string_view completing;  // the ending with which the pattern matches
  std::string_view nearMiss;    // an ending with which it does not
};

inline constexpr Row kRows[] = {
    {"trigger", Scanner::kTrigger, "0 7/14/2023 3:00:00.000 AM\tCam1\t", "MOTIO\\ Re-trigger ", "MOTION", "MOTIO"},
    {"push", Scanner::kPush, "0 7/14/2023 3:00:00.000 AM\tCam1\t", "Push:\\Push: ", " to me", " to "},
    {"signal", Scanner::kSignal, "0 7/14/2023 3:00:00.000 AM\tCam1\t", "Signal:\\ Signal:", " up", " "},
    {"profile", Scanner::kProfile, "0 7/14/2023 3:00:00.000 AM\t", "App \tCurrent profile:", " Home", " "},
    {"message", Scanner::kMessage, "2 7/14/2023 3:00:00.000 AM\tDatabase", " \tx", "   gone", "  "},
    {"full_ai_objects", Scanner::kFullAi, "0 7/14/2023 3:00:00.000 AM\tCam1\t", " AI: [Objects] x:1% [", "1] 1ms",
     "1] 1m"},
    {"full_ai_alert", Scanner::kFullAi, "0 7/14/2023 3:00:00.000 AM\tCam1\t",
     " DeepStack: Alert cancelled [x]:", " 1% 2ms", " 1% 2m"},
    {"full_ai_detail", Scanner::kFullAi, "0 7/14/2023 3:00:00.000 AM\tCam1\t", " AI: x:[1] [1% ", "] 3ms", "] 3"},
    // Half-day candidates with the figures but no "Delete" before them.
    {"with_hours", Scanner::kWithHours, "0 7/14/2023 3:00:00.000 AM\tStorage\t", "AM ",
     "Delete: 1/2 hrs, 1G/2G, 3G free", "1/2 hrs, 1G/2G, 3G free Delete: "},
    {"with_hours_bracket", Scanner::kWithHours, "0 7/14/2023 3:00:00.000 AM\tStorage\t", "PM [",
     "x Delete: [1/2 hrs, 1G/2G, 3G free]", "[1/2 hrs, 1G/2G, 3G free] Delete: "},
};

// The front if asked for, then the unit as many times as fits, then the
// ending: at most `length` bytes.
inline std::string LineOf(const Row& row, bool withFront, std::string_view ending, size_t length) {
  std::string line(withFront ? row.front : std::string_view());
  while (line.size() + row.unit.size() + ending.size() <= length) line += row.unit;
  line += ending;
  return line;
}

}  // namespace sentrova::adversarial
