#include "sentrova/compiled_patterns.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace sentrova {
namespace {

// The groups that the AI result and the storage-folder figures are read
// from by name.
constexpr std::string_view kAiGroups[] = {"camera", "object", "detail", "duration"};
constexpr std::string_view kFigureGroups[] = {"folder",        "sizeused", "sizeunit", "sizelimit",
                                              "sizelimitunit", "diskfree", "freeunit"};
constexpr std::string_view kHourGroups[] = {"hoursused", "hourstotal"};

common::Status Check(const Pattern& pattern, std::initializer_list<std::span<const std::string_view>> groups) {
  const std::string text = pattern.re().pattern();
  if (!pattern.ok()) return common::Status::Error("pattern does not compile (" + pattern.re().error() + "): " + text);
  for (const auto& names : groups) {
    for (std::string_view name : names) {
      if (!pattern.GroupIndex(name)) {
        return common::Status::Error("pattern has no group named " + std::string(name) + ": " + text);
      }
    }
  }
  return {};
}

}  // namespace

const CompiledPatterns& Compiled() {
  static const CompiledPatterns& compiled = *new CompiledPatterns;
  return compiled;
}

common::Status CheckPatterns() {
  const CompiledPatterns& compiled = Compiled();
  for (const common::Status& status : {Check(compiled.fullAi, {kAiGroups}), Check(compiled.shortAi, {}),
                                       Check(compiled.withHours, {kFigureGroups, kHourGroups}),
                                       Check(compiled.withoutHours, {kFigureGroups}), Check(compiled.noFigures, {})}) {
    if (!status.ok()) return status;
  }
  return {};
}

}  // namespace sentrova
