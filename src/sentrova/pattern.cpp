#include "sentrova/pattern.h"

namespace sentrova {

Pattern::Pattern(std::string_view expression) : re_(re2::StringPiece(expression.data(), expression.size())) {}

int Pattern::Index(const std::string& name) const {
  const auto& names = re_.NamedCapturingGroups();
  const auto found = names.find(name);
  return found == names.end() ? -1 : found->second;
}

bool Pattern::Search(std::string_view text, Groups& groups) const {
  const int count = re_.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> pieces(count);
  if (!re_.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED,
                 pieces.data(), count)) {
    return false;
  }
  groups.assign(pieces.begin(), pieces.end());
  return true;
}

}  // namespace sentrova
