/*
 * Compiles the whole pattern table into one array on first use and hands out its entries by id.
 * CheckPatterns reads the same array, so running it first also does the compiling.
 */
#include "sentrova/compiled_patterns.h"

#include <array>
#include <string>
#include <utility>

namespace sentrova {
namespace {

using CompiledList = std::array<Pattern, patterns::kPatternCount>;

template <size_t... I>
CompiledList* CompileAll(std::index_sequence<I...>) {
  return new CompiledList{Pattern(patterns::kPatterns[I].text, patterns::kPatterns[I].namedGroups)...};
}

const CompiledList& All() {
  static const CompiledList& compiled = *CompileAll(std::make_index_sequence<patterns::kPatternCount>());
  return compiled;
}

}  // namespace

// The id serves as the index, so kPatterns must list its entries in the order of their ids.
const Pattern& Compiled(patterns::PatternId id) { return All()[static_cast<size_t>(id)]; }

common::Status CheckPatterns() {
  for (const patterns::PatternSpec& entry : patterns::kPatterns) {
    const Pattern& pattern = Compiled(entry.id);
    const std::string text = pattern.re().pattern();
    // Tested before the groups, so that a syntax error is not reported as a missing group.
    if (!pattern.ok()) return common::Status::Error("pattern does not compile (" + pattern.re().error() + "): " + text);
    for (std::string_view name : entry.namedGroups) {
      if (!pattern.GroupIndex(name)) {
        return common::Status::Error("pattern has no group named " + std::string(name) + ": " + text);
      }
    }
  }
  return {};
}

}  // namespace sentrova
