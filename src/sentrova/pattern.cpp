/*
 * Wraps an RE2 expression, resolving group names to positions once at construction so that reading
 * a match needs only an index.
 */
#include "sentrova/pattern.h"

namespace sentrova {

// `re_` is declared before `names_` and so is built first; `names_` refers to the map inside it.
Pattern::Pattern(std::string_view expression, std::span<const std::string_view> namedGroups)
    : re_(re2::StringPiece(expression.data(), expression.size())), names_(re_.NamedCapturingGroups()) {
  for (std::string_view name : namedGroups) places_.push_back(GroupIndex(name).value_or(SIZE_MAX));
}

std::optional<size_t> Pattern::GroupIndex(std::string_view name) const {
  // A handful of names: a walk is cheaper than building a key.
  for (const auto& [groupName, index] : names_) {
    if (groupName == name) return static_cast<size_t>(index);
  }
  return std::nullopt;
}

bool Pattern::Search(std::string_view text, Groups& groups) const {
  const int count = re_.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> pieces(count);
  if (!re_.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED, pieces.data(),
                 count)) {
    return false;
  }
  // The views point into `text`, so they hold only while it lives; without a match `groups` keeps
  // its old content.
  groups.assign(pieces.begin(), pieces.end());
  return true;
}

bool Pattern::Matches(std::string_view text) const {
  return re_.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

}  // namespace sentrova
