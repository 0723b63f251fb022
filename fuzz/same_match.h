#pragma once
// For the differential fuzz targets: a hand-written scanner must find the
// very match that RE2 finds for the pattern it replaces.

#include <cstdlib>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace fuzzing {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// Searches `subject` with `pattern` (leftmost-first, anywhere) and aborts
// unless the scanner's verdict `scanned` and its `groups` (the whole match
// first) agree with RE2's: the same start and length for every group.
template <typename Groups>
void RequireSameMatch(const re2::RE2& pattern, std::string_view subject, bool scanned, const Groups& groups) {
  Require(pattern.ok());
  const int count = pattern.NumberOfCapturingGroups() + 1;
  Require(static_cast<size_t>(count) == groups.size());
  std::vector<re2::StringPiece> pieces(count);
  const bool matched = pattern.Match(re2::StringPiece(subject.data(), subject.size()), 0, subject.size(),
                                     re2::RE2::UNANCHORED, pieces.data(), count);
  Require(matched == scanned);
  if (!matched) return;
  for (int i = 0; i < count; ++i) {
    // Every group of these patterns takes part in every match.
    Require(pieces[i].data() != nullptr);
    Require(pieces[i].data() - subject.data() == groups[i].data() - subject.data());
    Require(pieces[i].size() == groups[i].size());
  }
}

}  // namespace fuzzing
