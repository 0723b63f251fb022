#include "sentrova/disk_stats.h"

#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "logging/svlogger.h"
#include "platform/console.h"
#include "sentrova/compiled_patterns.h"
#include "sentrova/line_scanners.h"
#include "sentrova/size_conversion.h"

namespace sentrova {
namespace {

// The groups of one match, by name; CheckPatterns has made sure at start
// that each name asked for is one of the pattern's groups.
class Match {
 public:
  Match(const Pattern& pattern, std::span<const std::string_view> groups) : pattern_(pattern), groups_(groups) {}
  std::string_view operator[](std::string_view name) const {
    const std::optional<size_t> index = pattern_.GroupIndex(name);
    return index && *index < groups_.size() ? groups_[*index] : std::string_view();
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
  if (!platform::WriteToConsole(text)) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

// Stores the figures of a line with or without hour figures. Every figure
// is converted before the first write, so that a folder is never left half
// updated.
void StoreFigures(ParserState& state, std::string_view line, const Match& match, bool withHours) {
  double hourPercent = 0;
  if (withHours) {
    const auto hoursUsed = convertStrFloat(match["hoursused"]);
    if (!hoursUsed.ok()) return LogFailure("Unable to convert hoursused string to float: \n", hoursUsed.status());
    const auto hoursTotal = convertStrFloat(match["hourstotal"]);
    if (!hoursTotal.ok()) return LogFailure("Unable to convert hourstotal string to float: \n", hoursTotal.status());
    hourPercent = *hoursUsed / *hoursTotal * 100;
  }
  const auto limit = convertBytes(match["sizelimit"], match["sizelimitunit"]);
  if (!limit.ok()) return LogFailure("Unable to get convert sizelimit Error: \n", limit.status());
  const auto freeBytes = convertBytes(match["diskfree"], match["freeunit"]);
  if (!freeBytes.ok()) return LogFailure("Unable to get convert diskfree Error: \n", freeBytes.status());
  // A used size without a unit of its own is in the unit of the limit.
  const bool ownUnit = !match["sizeunit"].empty();
  const auto used = convertBytes(match["sizeused"], ownUnit ? match["sizeunit"] : match["sizelimitunit"]);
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
  auto& folder = state.diskStats[std::string(match["folder"])];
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
