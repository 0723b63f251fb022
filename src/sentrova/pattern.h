#pragma once
// A compiled pattern of the log analysis with look-up of its groups by name.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <span>

#include <re2/re2.h>

namespace sentrova {

// The texts of one match: the whole match first, then each group in the
// order of its opening parenthesis (empty for a group not taking part).
using Groups = std::vector<std::string_view>;

// One pattern, compiled once and then shared by every thread (RE2 objects
// are safe for concurrent matching). Searches use RE2's leftmost-first
// rules anywhere in the subject.
class Pattern {
 public:
  // `namedGroups` are the groups that the analysis reads by name; their
  // positions are looked up once, here, for Place.
  explicit Pattern(std::string_view expression, std::span<const std::string_view> namedGroups = {});

  // Returns true iff the expression compiled; CheckPatterns asks it of
  // every pattern the program matches.
  bool ok() const { return re_.ok(); }
  const re2::RE2& re() const { return re_; }

  // The position in Groups of the group called `name`, or nothing if the
  // pattern has no such group.
  std::optional<size_t> GroupIndex(std::string_view name) const;

  // The position in Groups of namedGroups[k]; past every group when the
  // pattern has no such group (CheckPatterns reports that at start).
  size_t Place(size_t k) const { return k < places_.size() ? places_[k] : SIZE_MAX; }

  // Searches `text`; on a match fills `groups` and returns true.
  bool Search(std::string_view text, Groups& groups) const;

  // Whether the pattern matches anywhere in `text`. Asked for no groups,
  // RE2 answers with its automaton alone, much faster than Search.
  bool Matches(std::string_view text) const;

 private:
  re2::RE2 re_;
  const std::map<std::string, int>& names_;  // re_'s named groups, looked up once
  std::vector<size_t> places_;               // of the named groups asked for
};

}  // namespace sentrova
