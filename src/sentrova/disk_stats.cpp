#include "sentrova/disk_stats.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>

#include "logging/svlogger.h"
#include "sentrova/compiled_patterns.h"
#include "sentrova/line_scanners.h"
#include "sentrova/size_conversion.h"

namespace sentrova {
namespace {

// The figures, by their place in patterns::kHourFigureGroups, whose first
// seven are patterns::kFigureGroups.
enum Figure : size_t {
  kFolder,
  kSizeUsed,
  kSizeUnit,
  kSizeLimit,
  kSizeLimitUnit,
  kDiskFree,
  kFreeUnit,
  kHoursUsed,
  kHoursTotal,
};
static_assert(
    patterns::kHourFigureGroups[kFolder] == "folder" && patterns::kHourFigureGroups[kSizeUsed] == "sizeused" &&
    patterns::kHourFigureGroups[kSizeUnit] == "sizeunit" && patterns::kHourFigureGroups[kSizeLimit] == "sizelimit" &&
    patterns::kHourFigureGroups[kSizeLimitUnit] == "sizelimitunit" &&
    patterns::kHourFigureGroups[kDiskFree] == "diskfree" && patterns::kHourFigureGroups[kFreeUnit] == "freeunit" &&
    patterns::kHourFigureGroups[kHoursUsed] == "hoursused" && patterns::kHourFigureGroups[kHoursTotal] == "hourstotal");
static_assert(std::size(patterns::kFigureGroups) == kHoursUsed &&
              std::equal(std::begin(patterns::kFigureGroups), std::end(patterns::kFigureGroups),
                         std::begin(patterns::kHourFigureGroups)));

// The figures of one match, at the places of their groups that the pattern
// found when it was compiled.
class Match {
 public:
  Match(const Pattern& pattern, std::span<const std::string_view> groups) : pattern_(pattern), groups_(groups) {}
  std::string_view operator[](Figure figure) const {
    const size_t place = pattern_.Place(figure);
    return place < groups_.size() ? groups_[place] : std::string_view();
  }

 private:
  const Pattern& pattern_;
  std::span<const std::string_view> groups_;
};

// Logs a failed conversion at level "console"; `message` ends with a line
// feed and is followed by the conversion's error.
void LogFailure(std::string_view message, const common::Status& error) {
  std::string text(message);
  text.append(error.message());
  logging::LogConsole(text);
}

// Writes the line itself to standard output, ahead of the message about it.
void EchoLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  logging::WriteOutput(text);
}

// Stores the figures of a line with or without hour figures. Every figure
// is converted before the first write, so that a folder is never left half
// updated.
void StoreFigures(ParserState& state, std::string_view line, const Match& match, bool withHours) {
  double hourPercent = 0;
  if (withHours) {
    const auto hoursUsed = convertStrFloat(match[kHoursUsed]);
    if (!hoursUsed.ok()) return LogFailure("Unable to convert hoursused string to float: \n", hoursUsed.status());
    const auto hoursTotal = convertStrFloat(match[kHoursTotal]);
    if (!hoursTotal.ok()) return LogFailure("Unable to convert hourstotal string to float: \n", hoursTotal.status());
    hourPercent = *hoursUsed / *hoursTotal * 100;
  }
  const auto limit = convertBytes(match[kSizeLimit], match[kSizeLimitUnit]);
  if (!limit.ok()) return LogFailure("Unable to get convert sizelimit Error: \n", limit.status());
  const auto freeBytes = convertBytes(match[kDiskFree], match[kFreeUnit]);
  if (!freeBytes.ok()) return LogFailure("Unable to get convert diskfree Error: \n", freeBytes.status());
  // A used size without a unit of its own is in the unit of the limit.
  const bool ownUnit = !match[kSizeUnit].empty();
  const auto used = convertBytes(match[kSizeUsed], ownUnit ? match[kSizeUnit] : match[kSizeLimitUnit]);
  if (!used.ok()) {
    if (withHours) {
      return LogFailure(ownUnit ? "Unable to get convert sizeused sizeusedMatch/sizeunitMatch Error: \n"
                                : "Unable to get convert sizeused sizeusedMatch/sizelimitunitMatch Error: \n",
                        used.status());
    }
    EchoLine(line);
    return LogFailure(ownUnit ? "Unable to get convert sizeused sizeusedMatch1/sizeunitMatch1 Error: \n"
                              : "Unable to get convert sizeused Match1/sizelimitunitMatch1 Error: \n",
                      used.status());
  }
  auto& folder = entryFor(state.diskStats, match[kFolder]);
  folder["diskfree"] = *freeBytes;
  // Without hour figures the hour share of an earlier line stays.
  if (withHours) folder["hourPercent"] = hourPercent;
  folder["sizePercent"] = *used / *limit * 100;
}

}  // namespace

void findDiskStats(ParserState& state, std::string_view line) {
  using patterns::PatternId;
  // The layout with hour figures, the usual one, by hand (line_scanners.h).
  if (WithHoursGroups found; ScanWithHours(line, found)) {
    return StoreFigures(state, line, Match(Compiled(PatternId::kWithHours), found), true);
  }
  const Pattern& withoutHours = Compiled(PatternId::kWithoutHours);
  if (Groups groups; withoutHours.Search(line, groups)) {
    return StoreFigures(state, line, Match(withoutHours, groups), false);
  }
  if (Compiled(PatternId::kNoFigures).Matches(line)) return;
  appendCounterMap(state.parseErrors, line);
  state.parseErrorsTotal += 1;
}

}  // namespace sentrova
